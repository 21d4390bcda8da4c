#pragma once

#include "platform/main_page_policy.h"

#include <string_view>

namespace qm {

/// The words in the page's language, from its document's `lang`: Chinese for a Chinese tag, English for any
/// other (the page's own default), so that the buttons read in the language of the text above them.
PageDialogTexts page_dialog_texts(std::string_view page_language);

}
