#pragma once

#include "common/result.h"
#include "platform/os/unique_fd.h"

#include <filesystem>

namespace qm {

/// Takes the data folder (made when missing) for as long as the answer is held: an exclusive lock on
/// the folder itself, which touches nothing in it. An error, saying so, while another process holds
/// it. The lock goes with the process; the programs it starts never hold it (closed on exec).
Result<UniqueFd> lock_data_folder(std::filesystem::path const& data_dir);

}
