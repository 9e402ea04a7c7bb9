#pragma once
// The saved 3D diagrams' checks: their sync with the mock account (two go up as the Classic
// app sends them, one from another Mac comes down, one deleted there leaves, a delete made
// here goes up only once its Undo has passed), and the diagrams of the 3D run (every 3D that
// draws is kept, a saved one opens again without a request, its card picture becomes the
// tile, the page's prompt makes one and the same words open it, delete and undo, the page's
// picture, and closing takes everything away).
#include <optional>
#include <string>
#include <string_view>

#include "selftest/checks.hpp"
#include "selftest/mock_store.hpp"
#include "selftest/report.hpp"

namespace framework {
class App;
}

namespace selftest {

inline constexpr std::string_view kGearboxQuestion = "Self-test: how a gearbox works";

// A 64 x 40 JPEG (quality 80) whose every pixel is (red, 120, 200).
std::string solid_jpeg(unsigned red);
bool has_file(const MockStore& store, std::string_view key);

// Three rows (one when the two local diagrams cannot be made); the id of the diagram that
// came from the other Mac, or none. Runs while signed in to the mock account, with the
// sync loop held.
std::optional<std::string> check_diagram_sync(framework::App& app, SelftestReport& report, MockStore& store);

// "3D diagrams: every 3D that draws is kept" and the rows after it.
Flow diagram_rows(CheckContext& c);

}  // namespace selftest
