#include "lib/sidecar/setup_app.h"

#include "lib/startup/data_dir.h"

namespace qm {

// FIXME: starting the runtime sidecar lands with its supervision.
Result<void> setup_app(App&)
{
    QM_TRY(resolve_data_dir());
    return {};
}

}
