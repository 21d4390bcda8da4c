#pragma once

#include <gtk/gtk.h>

namespace qm {

/// Lets clicks pass through the tooltips that `widget` shows (a web view's for its page's titles) to whatever lies
/// under them, as a user who sees the page there expects. Main thread; for the widget's lifetime.
void let_clicks_through_tooltips(GtkWidget* widget);

}
