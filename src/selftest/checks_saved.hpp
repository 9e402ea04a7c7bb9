#pragma once
// The History check of the feature sequence (the sample answer listed once with its picture,
// and opened again from History with nothing sent), then the Save to Notes check (the sample
// answer saved from the card into one note with its steps, picture and Play link; saved again
// without a second note; the link drawing it again) and the pictures of main-window pages.
#include <string>
#include <string_view>

#include "framework/json.hpp"

#include "selftest/checks.hpp"

namespace selftest {

// The History list's judgement: exactly one item, of the question, with steps and a picture.
// The failure shows what was listed.
std::expected<void, std::string> judge_history_list(const framework::Json& list, std::string_view question);
// The lines (split at line feeds) whose first character is an ASCII digit.
std::size_t count_numbered_lines(std::string_view text);
// The text from "brisklet://explanation/" to the next double quote (or the end); none when
// the content has no such link.
std::optional<std::string> play_link_in(std::string_view html);

// "History lists the answer and opens it again" and "Card picture (opened from History)".
void history_rows(CheckContext& c);
// The History, 3D models and Settings pages of the main window, each shown and pictured.
void main_page_pictures(CheckContext& c);
// "Save to Notes from the card", then the main pages' pictures and Invite friends.
Flow saved_rows(CheckContext& c);

}  // namespace selftest
