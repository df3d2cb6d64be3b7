#include "web/web_server.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "sample_frames.hpp"
#include "temporary_directory.hpp"

using namespace mediagrabber;
using nlohmann::json;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr char token[] = "0123456789abcdefABCDEF";
constexpr char json_type[] = "application/json";
constexpr char form_type[] = "application/x-www-form-urlencoded";

/// A recording that is none, and its page.
class WebServer : public testing::Test {
protected:
    explicit WebServer(bool with_token = false) {
        configuration values;
        values.web_address = "127.0.0.1:0";
        if (with_token) {
            auto const file = directory.path() / "token";
            std::ofstream(file) << token << '\n';
            std::filesystem::permissions(file, std::filesystem::perms::owner_read);
            values.web_token_file = file.string();
        }
        server = std::make_unique<web_server>(values);
        server->open({.status = [this] { return status; },
                      .controls = {.change =
                                       [this](change_request const& request) {
                                           note(request);
                                           if (held.valid()) {
                                               held.wait();
                                           }
                                           return answer;
                                       },
                                   .reload = [this] { return answer; },
                                   .calculate_table =
                                       [this](bool in_12_bits) {
                                           return change_answer{.status = exit_status::success,
                                                                .lines = {in_12_bits ? "by 12 bits" : "by 8 bits"}};
                                       },
                                   .stop =
                                       [this] {
                                           ++stops;
                                           return change_answer{.status = exit_status::success, .lines = {"stopping"}};
                                       }},
                      .tone = &tone,
                      .history = &history,
                      .log = &log,
                      .metrics = [] { return "frames 7\n"; }});
    }

    void note(change_request const& request) {
        std::lock_guard const lock(mutex);
        for (auto const& one : request.settings) {
            asked.push_back(one.path + "=" + one.value);
        }
    }

    httplib::Client client() const {
        httplib::Client made("127.0.0.1", server->address().port);
        made.set_read_timeout(30);
        return made;
    }

    int status_of(char const* path, httplib::Headers const& headers = {}) const {
        auto const result = client().Get(path, headers);
        return result ? result->status : -1;
    }
    httplib::Result post(char const* path, std::string const& body, httplib::Headers const& headers = {},
                         char const* type = json_type) const {
        return client().Post(path, headers, body, type);
    }

    void show(std::uint64_t number, unsigned value) {
        auto frame = make_frame(pixel_formats[0], 32, 16, 0, [value](auto, auto) { return value; });
        frame.record.number = number;
        frame.record.timestamp_us = 1'000'000 + number * 10'000;
        frame.record.handed_over_us = frame.record.timestamp_us + 100;
        auto const spare = memory->take_spare();
        ASSERT_TRUE(spare);
        std::copy(frame.bytes.begin(), frame.bytes.end(), memory->spare(*spare).begin());
        frame_lease const lease(memory, spare, 0, frame.record);
        history.see(lease);
        server->watcher().see(lease);
    }

    /// Shows frames until it is over.
    class camera {
    public:
        explicit camera(WebServer& test)
            : thread_([this, &test] {
                  for (std::uint64_t number = 1; !over_; ++number) {
                      test.show(number, static_cast<unsigned>(number % 200));
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  }
              }) {}
        ~camera() {
            over_ = true;
            thread_.join();
        }
        camera(camera const&) = delete;
        camera& operator=(camera const&) = delete;

    private:
        std::atomic<bool> over_{false};
        std::thread thread_;
    };

    temporary_directory directory;
    recording_status status;
    change_answer answer{.status = exit_status::success, .lines = {"gain.db = 6"}};
    std::mutex mutex;
    std::vector<std::string> asked;
    std::shared_future<void> held;
    std::atomic<int> stops{0};
    tone_curve tone;
    frame_history history{1'000};
    log_memory log{10};
    std::shared_ptr<frame_memory> memory = std::make_shared<frame_memory>(32 * 16, 2, 6);
    std::unique_ptr<web_server> server;
};

class WebServerWithToken : public WebServer {
protected:
    WebServerWithToken() : WebServer(true) {}
};

/// A visitor who sends what he likes.
class plain_visitor {
public:
    explicit plain_visitor(std::uint16_t port) : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(socket_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    }
    ~plain_visitor() { close(socket_); }
    plain_visitor(plain_visitor const&) = delete;
    plain_visitor& operator=(plain_visitor const&) = delete;

    void say(std::string const& text) const { send(socket_, text.data(), text.size(), MSG_NOSIGNAL); }
    void end() const { shutdown(socket_, SHUT_WR); }
    /// All that comes until the other one ends it.
    std::string hear() const {
        std::string heard;
        std::array<char, 4096> some{};
        for (ssize_t got = 1; (got = recv(socket_, some.data(), some.size(), 0)) > 0;) {
            heard.append(some.data(), static_cast<std::size_t>(got));
        }
        return heard;
    }

private:
    int const socket_;
};

}  // namespace

TEST_F(WebServer, ServesThePageAndItsFilesUnderStrictRules) {
    for (char const* const path : {"/", "/page.css", "/page.js", "/charts.js", "/icon.svg", "/login"}) {
        auto const result = client().Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 200) << path;
        EXPECT_THAT(
            result->get_header_value("Content-Security-Policy"),
            AllOf(HasSubstr("default-src 'self'"), HasSubstr("frame-ancestors 'none'"), Not(HasSubstr("unsafe"))));
        EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
        EXPECT_EQ(result->get_header_value("Referrer-Policy"), "same-origin");
    }
    EXPECT_EQ(status_of("/../main.cpp"), 404);
    EXPECT_EQ(status_of("/nothing"), 404);
}

TEST_F(WebServer, ThePageHasNoScriptOrStyleInside) {
    for (char const* const path : {"/", "/login"}) {
        auto const page = client().Get(path)->body;
        EXPECT_THAT(page, Not(HasSubstr("style=")));
        EXPECT_THAT(page, Not(HasSubstr("<style")));
        EXPECT_THAT(page, Not(HasSubstr("onclick")));
        EXPECT_THAT(page, Not(HasSubstr("http:")));
        EXPECT_THAT(page, Not(HasSubstr("https:")));
    }
}

TEST_F(WebServer, ShowsTheNextPictureToWhoWaitsForIt) {
    camera const frames(*this);
    auto const first = client().Get("/frame.jpg");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(first->body.substr(0, 2), "\xFF\xD8");
    auto const number = first->get_header_value("X-Frame");
    auto const next = client().Get("/frame.jpg?after=" + number);
    ASSERT_EQ(next->status, 200);
    EXPECT_GT(std::stoull(next->get_header_value("X-Frame")), std::stoull(number));
}

TEST_F(WebServer, KeepsNoFrameThatNobodyWaitsFor) {
    EXPECT_FALSE(server->watcher().needs_pixels());
    for (std::uint64_t number = 1; number <= 20; ++number) {
        show(number, 1);  // six spares would be used up
    }
    EXPECT_EQ(server->watcher().frames_kept(), 3U);
}

TEST_F(WebServer, SaysThatNoPictureCame) {
    auto const result = client().Get("/frame.jpg");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 204);
}

TEST_F(WebServer, GivesTwentyVisitorsTheirPicturesAndStillAnswersAChange) {
    camera const frames(*this);
    std::vector<std::future<int>> visitors;
    for (int i = 0; i < 20; ++i) {
        visitors.push_back(std::async(std::launch::async, [this] {
            std::uint64_t last = 0;
            int pictures = 0;
            for (int turn = 0; turn < 10; ++turn) {
                auto const result = client().Get("/frame.jpg?after=" + std::to_string(last));
                if (result && result->status == 200) {
                    last = std::stoull(result->get_header_value("X-Frame"));
                    ++pictures;
                }
            }
            return pictures;
        }));
    }
    auto const changed = post("/control/set", R"({"set": ["gain.db=6"]})");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    for (auto& visitor : visitors) {
        EXPECT_EQ(visitor.get(), 10);
    }
}

TEST_F(WebServer, StopsThoughOtherChangesAreUnderWayAndRefusesTooMany) {
    std::promise<void> go_on;
    held = go_on.get_future().share();
    std::vector<std::future<int>> changes;
    for (int i = 0; i < 8; ++i) {
        changes.push_back(std::async(std::launch::async, [this] {
            auto const result = post("/control/set", R"({"set": ["gain.db=6"]})");
            return result ? result->status : -1;
        }));
    }
    EXPECT_EQ(post("/control/stop", "{}")->status, 200);
    EXPECT_EQ(stops, 1);
    // Four are held; the other four are turned away whether or not they are let go.
    auto const turned_away = [&] {
        return std::count_if(changes.begin(), changes.end(), [](auto& one) {
            return one.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    };
    while (turned_away() < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    go_on.set_value();
    std::vector<int> statuses;
    for (auto& one : changes) {
        statuses.push_back(one.get());
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), 4);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 4);
}

TEST_F(WebServer, AnswersAChangeWithWhatTheCameraHas) {
    auto const result = post("/control/set", R"({"set": ["gain.mode=manual", "gain.db=6"]})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    auto const told = json::parse(result->body);
    EXPECT_EQ(told["status"], 0);
    EXPECT_EQ(told["lines"], json::array({"gain.db = 6"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"gain.mode=manual", "gain.db=6"}));
}

TEST_F(WebServer, SaysWhenTheCameraHasSomethingElse) {
    answer = {.status = exit_status::not_taken, .lines = {"gain.db: asked for 90, the camera has 24"}};
    auto const result = post("/control/set", R"({"set": ["gain.db=90"]})");
    EXPECT_EQ(result->status, 409);
    EXPECT_EQ(json::parse(result->body)["lines"][0], "gain.db: asked for 90, the camera has 24");
}

TEST_F(WebServer, RefusesRequestsThatItDoesNotUnderstand) {
    for (char const* const body :
         {"", "{", "[]", "null", "{}", R"({"set": []})", R"({"set": [7]})", R"({"set": ["gain.db"]})",
          R"({"set": ["gain.db=6"], "more": 1})", R"({"set": ["gain.db=6"], "timeout_s": -1})", "\xFF\xFE"}) {
        auto const result = post("/control/set", body);
        ASSERT_TRUE(result) << body;
        EXPECT_EQ(result->status, 400) << body;
        EXPECT_EQ(json::parse(result->body)["status"], 2) << body;
    }
    EXPECT_EQ(post("/control/table", "{}")->status, 400);
    EXPECT_EQ(post("/control/stop", "[]")->status, 400);
    EXPECT_EQ(post("/control/reload", R"({"a": 1})")->status, 400);
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(asked.empty());
}

TEST_F(WebServer, RefusesKeysThatAreNoneOfThePage) {
    for (char const* const setting :
         {"gain.foo=1", "tone.lut=/etc/passwd", "output.directory=/tmp", "log.level=debug"}) {
        auto const result = post("/control/set", json{{"set", {setting}}}.dump());
        EXPECT_EQ(result->status, 400) << setting;
        EXPECT_THAT(result->body, HasSubstr("can't be changed from the page, expected one of gain.mode")) << setting;
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(WebServer, CalculatesATableAsAsked) {
    EXPECT_THAT(post("/control/table", R"({"12_bits": true})")->body, HasSubstr("by 12 bits"));
    EXPECT_THAT(post("/control/table", R"({"12_bits": false})")->body, HasSubstr("by 8 bits"));
}

TEST_F(WebServer, RefusesChangesOfOtherOrigins) {
    EXPECT_EQ(post("/control/stop", "{}", {{"Origin", "http://evil.example"}})->status, 403);
    EXPECT_EQ(post("/control/stop", "{}", {{"Sec-Fetch-Site", "cross-site"}})->status, 403);
    EXPECT_EQ(post("/control/stop", "{}", {{"Host", "evil.example"}})->status, 403);
    EXPECT_EQ(post("/control/stop", "{}", {}, "text/plain")->status, 415);
    EXPECT_EQ(post("/control/stop", "{}", {}, form_type)->status, 415);
    EXPECT_EQ(post("/control/stop", "{}", {{"Content-Encoding", "gzip"}})->status, 415);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(status_of("/control/stop"), 404);  // not by a link
}

TEST_F(WebServer, RefusesNamesThatWereMadeToMeanThisMachine) {
    EXPECT_EQ(status_of("/status.json", {{"Host", "evil.example:8080"}}), 403);
    EXPECT_EQ(status_of("/status.json", {{"Host", "localhost:8080"}}), 200);
}

TEST_F(WebServer, RefusesBodiesThatAreTooLarge) {
    auto const result = post("/control/set", std::string(20'000, ' '));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 413);
}

TEST_F(WebServer, EndsWithVisitorsWhoSendWithoutEnd) {
    plain_visitor const visitor(server->address().port);
    std::string const part(60'000, 'x');
    visitor.say("GET /");
    visitor.say(part);
    visitor.say(part);
    visitor.hear();  // returns: the connection was ended
    EXPECT_EQ(status_of("/status.json"), 200);
}

TEST_F(WebServer, EndsWithVisitorsWhoNeverFinishTheirRequest) {
    std::vector<std::unique_ptr<plain_visitor>> slow;
    for (int i = 0; i < 60; ++i) {  // more than there are threads
        slow.push_back(std::make_unique<plain_visitor>(server->address().port));
        slow.back()->say("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
    EXPECT_EQ(status_of("/status.json"), 200);  // when the first of them have had their time
    slow.front()->hear();
}

TEST_F(WebServer, WithstandsWhatIsNoHttp) {
    for (char const* const text :
         {"\r\n\r\n", "GET\r\n\r\n", "\x16\x03\x01\x02\x00\x01\r\n\r\n", "GET / HTTP/9.9\r\n\r\n",
          "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
          "POST /control/stop HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
          "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFF\r\n\r\n",
          "GET /frame.jpg?after=99999999999999999999 HTTP/1.1\r\nHost: localhost\r\n\r\n",
          "GET /page.js HTTP/1.1\r\nHost: localhost\r\nRange: bytes=0-1,5-3,-99999\r\n\r\n"}) {
        plain_visitor const visitor(server->address().port);
        visitor.say(text);
        visitor.end();
        EXPECT_THAT(visitor.hear(), Not(HasSubstr("200 OK\r\nstopping"))) << text;
    }
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(status_of("/status.json"), 200);
}

TEST_F(WebServer, TellsTheHistoryInSeconds) {
    for (std::uint64_t number = 1; number <= 250; ++number) {
        if (number != 120) {
            show(number, 1);
        }
    }
    auto const told = json::parse(client().Get("/history.json")->body);
    ASSERT_EQ(told["stretches"].size(), 3U);  // frames 1 to 99, 100 to 199, 200 to 250
    EXPECT_EQ(told["stretches"][0]["frames"], 99);
    EXPECT_EQ(told["stretches"][1]["frames"], 99);
    EXPECT_EQ(told["stretches"][1]["missing"], 1);
    EXPECT_EQ(told["stretches"][1]["interval"], json::array({10'000.0, 1'000'000.0 / 99.0, 20'000.0}));
    EXPECT_EQ(told["stretches"][1]["delay"], json::array({100.0, 100.0, 100.0}));
    EXPECT_TRUE(told["stretches"][1]["error"].is_null());
    EXPECT_EQ(told["stretches"][2]["last"], 250);

    auto const rest = json::parse(client().Get("/history.json?after=199")->body);
    EXPECT_EQ(rest["stretches"].size(), 1U);
    EXPECT_EQ(rest["stretches"][0], told["stretches"][2]);
    auto const of_another = json::parse(client().Get("/history.json?after=9999")->body);
    EXPECT_EQ(of_another, told);
    EXPECT_EQ(status_of("/history.json?after=x"), 400);
}

TEST_F(WebServer, TellsTheLogFromALineOn) {
    log.add(log_memory::level::warning, "one");
    log.add(log_memory::level::info, "two <b>\xFF");
    auto const told = json::parse(client().Get("/log.json?after=1")->body);
    ASSERT_EQ(told["lines"].size(), 1U);
    EXPECT_EQ(told["lines"][0]["number"], 2);
    EXPECT_EQ(told["lines"][0]["level"], "info");
    EXPECT_EQ(told["lines"][0]["text"], "two <b>\xEF\xBF\xBD");
    EXPECT_EQ(status_of("/log.json?after=-1"), 400);
}

TEST_F(WebServer, TellsTheHistogramOfThePictureAndTheCurveOverIt) {
    std::vector<std::uint16_t> const table{0, 4095};
    tone.calculated(table, 12);
    camera const frames(*this);
    ASSERT_EQ(client().Get("/frame.jpg")->status, 200);
    auto const told = json::parse(client().Get("/status.json")->body);
    EXPECT_EQ(told["histogram"]["pixels"], 32 * 16);
    EXPECT_EQ(told["histogram"]["counts"].size(), 256U);
    EXPECT_EQ(told["tone"]["kind"], "calculated");
    EXPECT_EQ(told["tone"]["values"].size(), 256U);
    EXPECT_EQ(told["tone"]["values"][255], 1.0);
}

TEST_F(WebServer, TellsMetrics) {
    auto const result = client().Get("/metrics");
    EXPECT_EQ(result->body, "frames 7\n");
    EXPECT_THAT(result->get_header_value("Content-Type"), HasSubstr("text/plain"));
}

TEST_F(WebServer, SendsThoseAwayWhoWaitWhenItCloses) {
    auto waiting = std::async(std::launch::async, [this] { return status_of("/frame.jpg"); });
    while (!server->watcher().needs_pixels()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server->close();
    EXPECT_EQ(waiting.get(), 204);
    EXPECT_EQ(status_of("/status.json"), -1);
}

TEST_F(WebServer, RefusesAPortThatIsTaken) {
    configuration values;
    values.web_address = "127.0.0.1:" + std::to_string(server->address().port);
    try {
        web_server const second(values);
        FAIL();
    } catch (std::runtime_error const& error) {
        EXPECT_THAT(error.what(), HasSubstr("another program is there, expected another port"));
    }
}

TEST_F(WebServer, RefusesAnAddressThatThisMachineDoesNotHave) {
    configuration values;
    values.web_address = "192.0.2.77:0";
    try {
        web_server const second(values);
        FAIL();
    } catch (std::runtime_error const& error) {
        EXPECT_THAT(error.what(), HasSubstr("expected an address of this machine"));
    }
}

TEST_F(WebServerWithToken, TellsNothingWithoutIt) {
    for (char const* const path :
         {"/frame.jpg", "/status.json", "/history.json", "/log.json", "/metrics", "/page.js"}) {
        auto const result = client().Get(path);
        EXPECT_EQ(result->status, 401) << path;
        EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Bearer") << path;
    }
    EXPECT_EQ(post("/control/stop", "{}")->status, 401);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(status_of("/"), 303);
    EXPECT_EQ(status_of("/login"), 200);
}

TEST_F(WebServerWithToken, TakesItAsABearer) {
    EXPECT_EQ(status_of("/metrics", {{"Authorization", std::string("Bearer ") + token}}), 200);
    EXPECT_EQ(post("/control/stop", "{}", {{"Authorization", std::string("Bearer ") + token}})->status, 200);
    EXPECT_EQ(status_of("/metrics", {{"Authorization", "Bearer 0123456789abcdefABCDE0"}}), 401);
    EXPECT_EQ(status_of(("/metrics?token=" + std::string(token)).c_str()), 401);
}

TEST_F(WebServerWithToken, GivesACookieForItThatIsSomethingElse) {
    auto const result = post("/login", std::string("token=") + token, {}, form_type);
    ASSERT_EQ(result->status, 303);
    auto const cookie = result->get_header_value("Set-Cookie");
    EXPECT_THAT(cookie, AllOf(HasSubstr("; HttpOnly"), HasSubstr("; SameSite=Strict"), Not(HasSubstr(token))));
    auto const shown = cookie.substr(0, cookie.find(';'));
    EXPECT_EQ(status_of("/status.json", {{"Cookie", shown}}), 200);
    EXPECT_EQ(status_of("/", {{"Cookie", shown}}), 200);
    EXPECT_EQ(status_of("/status.json", {{"Cookie", shown + "0"}}), 401);
    EXPECT_EQ(post("/control/stop", "{}", {{"Cookie", shown}, {"Origin", "http://evil.example"}})->status, 403);
    EXPECT_EQ(post("/control/stop", "{}", {{"Cookie", shown}})->status, 200);
    EXPECT_EQ(post("/logout", "", {{"Cookie", shown}}, form_type)->status, 303);
    EXPECT_EQ(status_of("/status.json", {{"Cookie", shown}}), 401);
}

TEST_F(WebServerWithToken, SlowsDownWhoGuesses) {
    for (int i = 0; i < 3; ++i) {
        auto const result = post("/login", "token=guess", {}, form_type);
        EXPECT_EQ(result->status, 401);
        EXPECT_THAT(result->body, HasSubstr("that is not the token"));
    }
    auto const result = post("/login", std::string("token=") + token, {}, form_type);
    EXPECT_EQ(result->status, 429);
    EXPECT_EQ(result->get_header_value("Retry-After"), "1");
    EXPECT_EQ(result->get_header_value("Set-Cookie"), "");
}

TEST_F(WebServerWithToken, RefusesALoginOfAnotherSite) {
    EXPECT_EQ(post("/login", std::string("token=") + token, {{"Origin", "http://evil.example"}}, form_type)->status,
              403);
}
