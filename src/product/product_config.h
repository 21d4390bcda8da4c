#pragma once

#include "common/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

struct ProductPaths {
    std::string dataDirName;
    std::string logFileName;
};

struct ProductRuntime {
    std::string sidecarName;
};

struct ProductPorts {
    std::uint16_t installedRuntime {};
};

struct ProductMigration {
    std::string legacyDataDirName;
};

/// The part of product.config.json that the shell reads.
struct ProductConfig {
    std::string productName;
    std::string technicalPrefix;
    ProductPaths paths;
    ProductRuntime runtime;
    ProductPorts ports;
    ProductMigration migration;
};

/// The product.config.json text compiled into the executable.
extern std::string_view const EMBEDDED_PRODUCT_CONFIG;

/// Reads a product configuration document; the error text describes the problem.
Result<ProductConfig> parse_product_config(std::string_view text);

/// Parses `text` or ends the program with "product.config.json must be valid JSON: {description}".
ProductConfig product_config_or_exit(std::string_view text);

/// The embedded configuration; a broken one ends the program.
ProductConfig load_product_config();

/// The process-wide configuration, parsed at its first use under a once-only guard.
ProductConfig const& init_product_config();

struct ProductConfigAccess {
    ProductConfig const* operator->() const { return &init_product_config(); }
    ProductConfig const& operator*() const { return init_product_config(); }
};

/// Read access to the process-wide configuration: `PRODUCT_CONFIG->technicalPrefix`.
inline constexpr ProductConfigAccess PRODUCT_CONFIG;

/// The program name of the runtime's keeper, beside the runtime's: "{sidecarName}-keeper".
std::string runtime_keeper_name();

}
