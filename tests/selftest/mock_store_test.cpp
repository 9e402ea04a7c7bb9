// The mock's account, sync and file routes: revisions, pull pages, push answers, wire form
// of times, files and the referral status, directly and over a real loopback socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include <thread>

#include "selftest/mock_server.hpp"
#include "selftest/mock_store.hpp"

namespace {

using namespace selftest;
using nlohmann::json;

// Calls the route function directly, with no socket or server thread. A null body is sent as an
// empty string, not as the text "null". A target that the function does not take, or a status
// other than 200, is recorded as a test failure, so error replies have to be tested without this
// helper.
json route_json(MockStore& store, std::string_view method, std::string_view target,
                const json& body = nullptr) {
  auto reply = mock_account_route(store, method, target, body.is_null() ? "" : body.dump());
  EXPECT_TRUE(reply) << method << " " << target;
  if (!reply) return nullptr;
  EXPECT_EQ(reply->status, 200) << reply->body;
  return json::parse(reply->body);
}

// The times are json values and not integers, so that a test can pass text, zero or a fraction.
// The default of 5 is the created_at that later checks expect back as "5".
json snippet(std::string_view id, json updated_at, json created_at = 5) {
  return json{{"id", id}, {"text", "s"}, {"created_at", created_at}, {"updated_at", updated_at}};
}

// The kind becomes the last part of the path and the items are wrapped in the object that the push
// route reads.
json push(MockStore& store, std::string_view kind, const json& items) {
  return route_json(store, "POST", std::string("/v1/sync/") + std::string(kind), json{{"items", items}});
}

TEST(MockStore, RevisionsAreStoreWideAndGrowWithOverwrites) {
  MockStore store;
  // One counter serves all kinds: the note takes 1, the folder with the same id takes 2, and
  // overwriting the note takes 3 instead of keeping 1.
  EXPECT_EQ(store.save("notes", json{{"id", "a"}}), 1u);
  EXPECT_EQ(store.save("folders", json{{"id", "a"}}), 2u);
  EXPECT_EQ(store.save("notes", json{{"id", "a"}, {"v", 2}}), 3u);
  EXPECT_EQ(store.save("notes", json{{"id", 7}}), 4u);  // not text: the empty id
  EXPECT_EQ(store.get("notes", "a")->at("v"), 2);
  EXPECT_TRUE(store.get("notes", ""));
  // Ids belong to their kind: "a" exists as a note and as a folder, but not as a snippet.
  EXPECT_FALSE(store.get("snippets", "a"));
}

TEST(MockStore, WireFormTurnsTopLevelIntegerTimesIntoText) {
  const json record = {{"id", "x"},          {"created_at", 12},       {"updated_at", -3},
                       {"snoozed_until", 9}, {"seen_at", 1.5},         {"done_at", nullptr},
                       {"edit_at", "7"},     {"big_at", 18446744073709551615u},
                       {"count", 4},         {"inner", {{"made_at", 1}}}};
  // Of these fields, the ones named with _at or _until turn into text, and only when they hold an
  // integer. The fraction, the null, the value that is text already, the plain count and the
  // nested time all stay as they were.
  const json wire = to_wire(record);
  EXPECT_EQ(wire["created_at"], "12");
  EXPECT_EQ(wire["updated_at"], "-3");
  EXPECT_EQ(wire["snoozed_until"], "9");
  EXPECT_EQ(wire["seen_at"], 1.5);
  EXPECT_TRUE(wire["done_at"].is_null());
  EXPECT_EQ(wire["edit_at"], "7");
  // The largest unsigned 64-bit number does not fit a signed one, and it stays a number.
  EXPECT_EQ(wire["big_at"], 18446744073709551615u);
  EXPECT_EQ(wire["count"], 4);
  EXPECT_EQ(wire["inner"]["made_at"], 1);
}

TEST(MockStore, QueryParameters) {
  EXPECT_EQ(query_param("cursor=4&limit=2", "limit"), "2");
  // A name without "=" is passed over, and the first one that has a value wins over later ones.
  EXPECT_EQ(query_param("limit&limit=3&limit=4", "limit"), "3");
  // The whole name has to match, not just its end.
  EXPECT_EQ(query_param("xlimit=3", "limit"), std::nullopt);
  // The value runs from the first "=" to the next "&" and is not percent-decoded, so a second "="
  // belongs to it.
  EXPECT_EQ(query_param("limit=a%20b=c", "limit"), "a%20b=c");
  EXPECT_EQ(query_param("", "limit"), std::nullopt);
}

TEST(MockStore, EqualTimesSaveAgainEarlierOnesAreStale) {
  MockStore store;
  auto first = push(store, "snippets", json::array({snippet("s1", 100)}));
  EXPECT_EQ(first["results"][0], (json{{"id", "s1"}, {"status", "saved"}}));
  // The same time counts as new enough: the record is written again and takes revision 2.
  auto again = push(store, "snippets", json::array({snippet("s1", 100)}));
  EXPECT_EQ(again["results"][0]["status"], "saved");
  EXPECT_EQ(store.last_revision(), 2u);
  // 99 is older than the stored 100, so nothing is written and the revision stays at 2. The answer
  // carries the stored record in wire form, with its times as text, so the sender can take it
  // over.
  auto stale = push(store, "snippets", json::array({snippet("s1", 99)}));
  EXPECT_EQ(stale["results"][0]["status"], "stale");
  EXPECT_EQ(stale["results"][0]["item"]["updated_at"], "100");
  EXPECT_EQ(stale["results"][0]["item"]["created_at"], "5");
  EXPECT_EQ(store.last_revision(), 2u);
  // A stored record without a usable time loses to anything valid.
  store.save("snippets", json{{"id", "s2"}, {"updated_at", "soon"}});
  EXPECT_EQ(push(store, "snippets", json::array({snippet("s2", 1)}))["results"][0]["status"], "saved");
}

TEST(MockStore, PullPagesFollowTheCursor) {
  MockStore store;
  store.save("notes", json{{"id", "other"}});  // revisions 1 and 2 go to other kinds
  store.save("folders", json{{"id", "f"}});
  for (int i = 0; i < 5; ++i) store.save("snippets", snippet("n" + std::to_string(i), 10 + i));
  // snippets hold revisions 3..7
  auto page = route_json(store, "GET", "/v1/sync/snippets?cursor=0&limit=2");
  ASSERT_EQ(page["items"].size(), 2u);
  EXPECT_EQ(page["items"][0]["id"], "n0");
  EXPECT_EQ(page["items"][1]["id"], "n1");
  EXPECT_EQ(page["items"][1]["updated_at"], "11");
  // The cursor is the revision of the last item on the page, as text. n0 and n1 hold revisions 3
  // and 4, so the next pull asks for what comes after 4.
  EXPECT_EQ(page["cursor"], "4");
  EXPECT_EQ(page["has_more"], true);
  auto next = route_json(store, "GET", "/v1/sync/snippets?cursor=4&limit=2");
  EXPECT_EQ(next["items"][0]["id"], "n2");
  EXPECT_EQ(next["items"][1]["id"], "n3");
  EXPECT_EQ(next["cursor"], "6");
  // A leading plus is accepted. Only n4, with revision 7, lies beyond 6, so this page is the last.
  auto last = route_json(store, "GET", "/v1/sync/snippets?cursor=+6");
  EXPECT_EQ(last["items"].size(), 1u);
  EXPECT_EQ(last["has_more"], false);
  // With nothing newer the cursor comes back unchanged, so a client can go on asking with it.
  auto none = route_json(store, "GET", "/v1/sync/snippets?cursor=7");
  EXPECT_EQ(none, (json{{"items", json::array()}, {"cursor", "7"}, {"has_more", false}}));
  // A limit of zero is honoured and does not fall back to the default: no items, the same cursor,
  // and has_more is true because revisions 6 and 7 are waiting.
  auto zero = route_json(store, "GET", "/v1/sync/snippets?cursor=5&limit=0");
  EXPECT_EQ(zero, (json{{"items", json::array()}, {"cursor", "5"}, {"has_more", true}}));
  auto bad = route_json(store, "GET", "/v1/sync/snippets?cursor=x&limit=-1");
  EXPECT_EQ(bad["items"].size(), 5u);  // cursor 0, limit 500
  // A kind that was never stored is answered with 200 and an empty list, not with an error.
  EXPECT_EQ(route_json(store, "GET", "/v1/sync/unknown")["items"], json::array());
}

TEST(MockStore, LimitIsCutTo500) {
  MockStore store;
  for (int i = 0; i < 501; ++i) store.save("notes", json{{"id", std::to_string(i)}});
  // 501 records against a limit of 9999 still give 500, and the cursor names revision 500, which
  // leaves one record for the next page.
  auto page = route_json(store, "GET", "/v1/sync/notes?limit=9999");
  EXPECT_EQ(page["items"].size(), 500u);
  EXPECT_EQ(page["has_more"], true);
  EXPECT_EQ(page["cursor"], "500");
}

TEST(MockStore, PushAnswers) {
  struct Case {
    const char* name;
    std::string kind;
    json item;
    std::string status;
  };
  // The cases run in order against this one store, so a saved record stays for the cases after it.
  // Each case uses its own id to keep them independent.
  MockStore store;
  store.save("notes", json{{"id", "n1"}});
  store.save("folders", json{{"id", "f1"}});
  // References are checked before times: the first reminder and n2 lack usable times as well, yet
  // both report missing_ref. A null reference counts as none, so r2 gets as far as the times and
  // fails on a created_at of 0. Times have to be positive integers within the signed 64-bit range.
  const Case cases[] = {
      {"reminder of a missing note, bad times too", "reminders",
       {{"id", "r1"}, {"note_id", "nope"}, {"created_at", 0}}, "missing_ref"},
      {"reminder with a null note goes on to the times", "reminders",
       {{"id", "r2"}, {"note_id", nullptr}, {"created_at", 0}, {"updated_at", 1}}, "invalid"},
      {"reminder of a stored note", "reminders",
       {{"id", "r3"}, {"note_id", "n1"}, {"created_at", 1}, {"updated_at", 1}}, "saved"},
      {"note in a missing folder", "notes", {{"id", "n2"}, {"folder_id", "f9"}}, "missing_ref"},
      {"note in a stored folder", "notes",
       {{"id", "n3"}, {"folder_id", "f1"}, {"created_at", 1}, {"updated_at", 2}}, "saved"},
      {"created_at as text", "snippets", snippet("a", 1, "1"), "invalid"},
      {"created_at zero", "snippets", snippet("b", 1, 0), "invalid"},
      {"created_at a fraction", "snippets", snippet("c", 1, 1.5), "invalid"},
      {"updated_at beyond 64 signed bits", "snippets", snippet("d", 18446744073709551615u), "invalid"},
      {"folder_id on a snippet is not a reference", "snippets",
       {{"id", "e"}, {"folder_id", "f9"}, {"created_at", 1}, {"updated_at", 1}}, "saved"},
      {"not an object", "snippets", json::array({1}), "invalid"},
  };
  for (const auto& c : cases) {
    auto reply = push(store, c.kind, json::array({c.item}));
    ASSERT_EQ(reply["results"].size(), 1u) << c.name;
    EXPECT_EQ(reply["results"][0]["status"], c.status) << c.name;
  }
  // An item that has no id to report is still answered, with an empty one, so that the results
  // stay in step with the items.
  EXPECT_EQ(push(store, "snippets", json::array({json::array()}))["results"][0]["id"], "");
}

TEST(MockStore, PushSeesEarlierItemsOfTheSamePush) {
  MockStore store;
  // Each item is stored before the next one is judged: 4 is older than the 5 just saved, and 6 is
  // newer. Checking the whole push against the earlier state would save all three.
  auto reply = push(store, "snippets", json::array({snippet("x", 5), snippet("x", 4), snippet("x", 6)}));
  EXPECT_EQ(reply["results"][0]["status"], "saved");
  EXPECT_EQ(reply["results"][1]["status"], "stale");
  EXPECT_EQ(reply["results"][2]["status"], "saved");
  // A body that is not JSON, items that are no array, and a body that is no object all count as a
  // push without items.
  for (const char* body : {"not json", R"({"items":3})", "[]"}) {
    auto r = mock_account_route(store, "POST", "/v1/sync/snippets", body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"results":[]})") << body;
  }
}

TEST(MockStore, RoutesThatAreNotHere) {
  MockStore store;
  // No value tells the caller to try its other routes. A trailing slash, a lower-case method or an
  // unknown method is enough to miss. Files and the referral status are not answered by this
  // function either, though the server does answer them over the socket, as the tests below show.
  for (auto [method, target] : std::initializer_list<std::pair<const char*, const char*>>{
           {"GET", "/v1/sync/notes/"},
           {"get", "/v1/me"},
           {"DELETE", "/v1/me"},
           {"GET", "/v1/referrals/me"},
           {"POST", "/v1/share"},
           {"PUT", "/v1/files/answers"},
           {"GET", "/v2/me"}})
    EXPECT_FALSE(mock_account_route(store, method, target, "")) << method << " " << target;
}

TEST(MockStore, AccountDevicesAndExplanations) {
  MockStore store;
  // A doubled leading slash and a query string do not keep the path from matching.
  EXPECT_EQ(mock_account_route(store, "GET", "//v1/me?x=1", "")->body,
            R"({"plan":{"name":"Pro"},"usage":{"three_d":{"left":1,"limit":1,"used":0}},)"
            R"("user":{"id":"usr_selftest","role":"user"}})");
  // The body is not parsed here, so text that is no JSON gets the same answer.
  EXPECT_EQ(mock_account_route(store, "PATCH", "/v1/me", "junk")->body, R"({"ok":true})");
  EXPECT_EQ(mock_account_route(store, "POST", "/v1/devices", "")->body, R"({"ok":true})");

  auto missing = mock_account_route(store, "GET", "/v1/explanations/e1", "");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, not_found_reply());
  // The record alone is not enough: the route stays at 404 until the answer file is stored too.
  store.save("explanations", json{{"id", "e1"}, {"created_at", 3}});
  EXPECT_EQ(mock_account_route(store, "GET", "/v1/explanations/e1", "")->status, 404);
  // The byte 0xff is not valid UTF-8 and cannot stand in a JSON text, so it arrives as the
  // replacement character, EF BF BD.
  store.put_file("answers/e1", "ok \xff");
  auto found = route_json(store, "GET", "/v1/explanations/e1");
  EXPECT_EQ(found["item"]["created_at"], "3");
  EXPECT_EQ(found["answer"], "ok \xEF\xBF\xBD");
}

TEST(MockStore, Referral) {
  // The time is passed in, so every expected time is an exact offset from it: joined_at comes to
  // 9'568'000'000.
  const json status = referral_status(10'000'000'000);
  EXPECT_EQ(status["member"]["joined_at"], 10'000'000'000 - 432'000'000);
  EXPECT_EQ(status["friends"]["list"].size(), 4u);
  EXPECT_EQ(status["friends"]["list"][0]["status"], "pending");
  EXPECT_TRUE(status["friends"]["list"][0]["qualified_at"].is_null());
  // The offsets grow with the place in the list. Entry 3 was accepted 8'100'000 before the given
  // time and qualified 4'050'000 before it, so later than it was accepted.
  EXPECT_EQ(status["friends"]["list"][3]["accepted_at"], 10'000'000'000 - 3 * 2'700'000);
  EXPECT_EQ(status["friends"]["list"][3]["qualified_at"], 10'000'000'000 - 3 * 1'350'000);
  EXPECT_EQ(status["balance"]["claimable_minor"], 10000);
  EXPECT_TRUE(status["claims"].is_array());
}

// ---- Over the socket ------------------------------------------------------------------------

struct Served {
  // Declared before the server, so it is built first and destroyed last: members go in reverse
  // order, and the server's threads work on this state.
  MockShared shared;
  std::uint16_t port = 0;
  Served() {
    auto listener = bind_loopback();
    EXPECT_TRUE(listener);
    port = listener->port;
    server = std::make_unique<MockServer>(*listener, shared);
  }
  // Stays empty until the constructor body has a listener to hand over.
  std::unique_ptr<MockServer> server;
  // Opens a new connection for each request and reads until the mock closes it. A server that kept
  // the connection open would leave this call waiting.
  std::string exchange(const std::string& request) const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_TRUE(write_all(fd, request));
    std::string reply;
    char buf[4096];
    // recv gives 0 at the end of the stream and a negative number on an error, and both end the
    // loop.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
  }
  // Content-Length is sent with every method, as 0 when there is no body.
  std::string send(std::string_view method, std::string_view target, const std::string& body = "") const {
    return exchange(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  // Server threads add to this list, so even its size is read under the lock.
  std::size_t logged() const {
    std::lock_guard lock(shared.requests->mutex);
    return shared.requests->requests.size();
  }
};

// Without an empty line find gives npos, and the whole reply counts as the head.
std::string head_of(const std::string& reply) { return reply.substr(0, reply.find("\r\n\r\n")); }
std::string body_of(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

TEST(MockStoreServed, FilesKeepTheirBytesAndType) {
  Served m;
  auto before = m.send("GET", "/v1/files/answers/a1");
  EXPECT_TRUE(before.starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_EQ(body_of(before), not_found_reply());

  auto put = m.send("PUT", "/v1/files/answers/a1", "hello");
  // The reply names the stored size and the key with the account's prefix, while requests and the
  // store use the path without it.
  EXPECT_EQ(body_of(put), R"({"bytes":5,"key":"u/usr_selftest/answers/a1"})");
  auto got = m.send("GET", "/v1/files/answers/a1");
  EXPECT_NE(head_of(got).find("Content-Type: application/octet-stream"), std::string::npos);
  EXPECT_EQ(body_of(got), "hello");

  m.send("PUT", "/v1/files/diagrams/d1", R"({"a":1})");
  auto json_file = m.send("GET", "/v1/files/diagrams/d1");
  EXPECT_NE(head_of(json_file).find("Content-Type: application/json"), std::string::npos);

  // Deleting a file that is already gone gives the same answer as deleting it the first time.
  EXPECT_EQ(body_of(m.send("DELETE", "/v1/files/answers/a1")), R"({"ok":true})");
  EXPECT_EQ(body_of(m.send("DELETE", "/v1/files/answers/a1")), R"({"ok":true})");
  EXPECT_TRUE(m.send("GET", "/v1/files/answers/a1").starts_with("HTTP/1.1 404"));
  // The store is read directly here, past the server, so its mutex has to be held.
  std::lock_guard lock(m.shared.store->mutex);
  EXPECT_FALSE(m.shared.store->file("answers/a1"));
  EXPECT_TRUE(m.shared.store->file("diagrams/d1"));
}

TEST(MockStoreServed, AccountRoutesAreNotLoggedOthersFallThrough) {
  Served m;
  // Counts are compared with this starting value, so the checks hold whatever the log contains at
  // the start.
  const auto start = m.logged();
  m.send("POST", "/v1/sync/snippets", R"({"items":[{"id":"q","created_at":1,"updated_at":1}]})");
  EXPECT_EQ(m.logged(), start);
  {
    // The inner block gives the lock back before the next request, so that no server thread has to
    // wait for the test.
    std::lock_guard lock(m.shared.store->mutex);
    EXPECT_TRUE(m.shared.store->get("snippets", "q"));
  }
  // The trailing slash misses the sync route, so the request goes on to the model replies, and
  // those are logged.
  auto slash = m.send("GET", "/v1/sync/notes/");
  EXPECT_EQ(m.logged(), start + 1);  // a model request now
  EXPECT_EQ(body_of(slash).find("\"items\""), std::string::npos);

  auto referral = m.send("GET", "/v1/referrals/me");
  EXPECT_TRUE(referral.starts_with("HTTP/1.1 200 OK\r\n"));
  auto status = json::parse(body_of(referral));
  EXPECT_EQ(status["member"]["code"], "K7MPQ3");
  // The referral status does not go through the wire form: its times stay numbers.
  EXPECT_TRUE(status["member"]["joined_at"].is_number_integer());
  // This route takes the exact target only. With a query the code is missing from the reply, while
  // /v1/me accepts a query.
  auto with_query = m.send("GET", "/v1/referrals/me?x=1");
  EXPECT_EQ(body_of(with_query).find("K7MPQ3"), std::string::npos);
}

}  // namespace
