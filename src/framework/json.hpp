#pragma once
// JSON values as the framework passes them between pages and commands. Key order is kept
// because several reply shapes fix the order of their keys.
#include <nlohmann/json.hpp>

namespace framework {
using Json = nlohmann::ordered_json;
}
