// SPDX-License-Identifier: MIT
#include "web/web_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/host_log.hpp"
#include "sample_frames.hpp"
#include "temporary_directory.hpp"
#include "web/raw_client.hpp"

using namespace mediagrabber;
using nlohmann::json;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr char token[] = "0123456789abcdefABCDEF";
constexpr char json_type[] = "application/json";
constexpr char form_type[] = "application/x-www-form-urlencoded";

/// The server of a simulated recording.
class WebServer : public testing::Test {
protected:
    explicit WebServer(bool with_token = false, std::optional<std::string> public_origin = std::nullopt) {
        web_configuration values;
        values.address = "127.0.0.1:0";
        values.public_origin = std::move(public_origin);
        if (with_token) {
            auto const file = directory.path() / "token";
            std::ofstream(file) << token << '\n';
            std::filesystem::permissions(file, std::filesystem::perms::owner_read);
            values.token_file = file.string();
        }
        server = std::make_unique<web_server>(values);
        server->open(view());
    }

    web_server::recording_view view() {
        return {.status = [this] { return present(status); },
                .controls = {.change =
                                 [this](change_request const& request) {
                                     note(request);
                                     if (auto const until = present(held); until.valid()) {
                                         until.wait();
                                     }
                                     return present(answer);
                                 },
                             .reload = [this] { return present(answer); },
                             .calculate_lut =
                                 [](bool in_12_bits) {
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
                .metrics = [this] { return present(metrics); }};
    }

    /// For the members that the server's threads read.
    template <typename value>
    void set(value& member, value now) {
        std::lock_guard const lock(mutex);
        member = std::move(now);
    }

    template <typename value>
    value present(value const& member) {
        std::lock_guard const lock(mutex);
        return member;
    }

    void note(change_request const& request) {
        std::lock_guard const lock(mutex);
        for (auto const& one : request.settings) {
            requested.push_back(one.path + "=" + one.value);
        }
    }

    std::vector<std::string> requests() {
        std::lock_guard const lock(mutex);
        return requested;
    }

    httplib::Client client() const {
        httplib::Client made("127.0.0.1", server->address()->port);
        made.set_read_timeout(30);
        return made;
    }

    static httplib::Client client_at(web_configuration const& values) {
        httplib::Client made("http://" + *values.address);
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
        auto frame = make_frame(frame_formats[0], 32, 16, 0, [value](auto, auto) { return value; });
        frame.record.number = number;
        frame.record.timestamp_us = 1'000'000 + number * 10'000;
        frame.record.handed_over_us = frame.record.timestamp_us + 100;
        auto const spare = memory->acquire();
        ASSERT_TRUE(spare);
        std::copy(frame.bytes.begin(), frame.bytes.end(), memory->spare(*spare).begin());
        frame_lease const lease(memory, spare, 0, frame.record);
        history.on_frame(lease);
        server->observer().on_frame(lease);
    }

    /// Publishes frames while it lives.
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
    std::vector<std::string> requested;
    std::shared_future<void> held;
    std::atomic<int> stops{0};
    std::string metrics = "frames 7\n";
    tone_curve tone{[](std::string const&) {}};
    frame_history history{1'000};
    log_buffer log{10};
    std::shared_ptr<buffer_pool> memory = std::make_shared<buffer_pool>(32 * 16, 2, 6);
    std::unique_ptr<web_server> server;
};

class WebServerWithToken : public WebServer {
protected:
    WebServerWithToken() : WebServer(true) {}
};

class WebServerBehindAProxy : public WebServer {
protected:
    WebServerBehindAProxy() : WebServer(true, "https://camera.example") {}
};

}  // namespace

TEST_F(WebServer, ServesThePageAndItsFilesWithSecurityHeaders) {
    for (char const* const path :
         {"/", "/page.css", "/page.js", "/charts.js", "/view.js", "/align.js", "/icon.svg", "/login"}) {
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

TEST_F(WebServer, ThePageHasNoInlineScriptOrStyle) {
    for (char const* const path : {"/", "/login"}) {
        auto const page = client().Get(path)->body;
        EXPECT_THAT(page, Not(HasSubstr("style=")));
        EXPECT_THAT(page, Not(HasSubstr("<style")));
        EXPECT_THAT(page, Not(HasSubstr("onclick")));
        EXPECT_THAT(page, Not(HasSubstr("http:")));
        EXPECT_THAT(page, Not(HasSubstr("https:")));
    }
}

TEST_F(WebServer, ReturnsTheNextImage) {
    camera const frames(*this);
    auto const first = client().Get("/frame.jpg");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(first->body.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(first->get_header_value("X-Frame-Size"), "32 16");
    auto const number = first->get_header_value("X-Frame");
    auto const next = client().Get("/frame.jpg?after=" + number);
    ASSERT_EQ(next->status, 200);
    EXPECT_GT(std::stoull(next->get_header_value("X-Frame")), std::stoull(number));
}

TEST_F(WebServer, ReturnsTheFrameInFullDepth) {
    camera const frames(*this);
    for (auto const& [path, type, begin] :
         {std::tuple{"/frame.tif", "image/tiff", std::string_view("II*\0", 4)},
          std::tuple{"/frame.png", "image/png", std::string_view("\x89PNG")},
          std::tuple{"/frame.png?bits=8&colour=raw", "image/png", std::string_view("\x89PNG")}}) {
        auto const result = client().Get(path);
        ASSERT_TRUE(result) << path;
        ASSERT_EQ(result->status, 200) << path;
        EXPECT_EQ(result->get_header_value("Content-Type"), type);
        EXPECT_TRUE(result->body.starts_with(begin)) << path;
        EXPECT_EQ(result->get_header_value("X-Frame-Size"), "32 16");
        EXPECT_EQ(result->get_header_value("X-Pixel-Format"), "Mono8");
        EXPECT_EQ(result->get_header_value("X-Significant-Bits"), "8");
        auto const number = result->get_header_value("X-Frame");
        EXPECT_EQ(result->get_header_value("X-Timestamp-Us"), std::to_string(1'000'000 + std::stoull(number) * 10'000));
    }
}

TEST_F(WebServer, ReturnsTilesOfOneFrame) {
    camera const frames(*this);
    auto const first = client().Get("/tile.raw?x=3&y=2&width=5&height=4");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    EXPECT_EQ(first->get_header_value("X-Tile-Size"), "5 4");
    EXPECT_EQ(first->get_header_value("X-Bits"), "8");
    auto const number = first->get_header_value("X-Frame");
    EXPECT_EQ(first->body, std::string(20, static_cast<char>(std::stoull(number) % 200)));
    auto const second = client().Get("/tile.raw?x=0&y=0&width=32&height=16&by=4&frame=" + number);
    EXPECT_EQ(second->get_header_value("X-Frame"), number);
    EXPECT_EQ(second->get_header_value("X-Tile-Size"), "8 4");
    EXPECT_EQ(second->body, std::string(32, first->body[0]));
    auto const next = client().Get("/tile.raw?x=3&y=2&width=5&height=4&after=" + number);
    EXPECT_GT(std::stoull(next->get_header_value("X-Frame")), std::stoull(number));
}

TEST_F(WebServer, RefusesTilesWithAReason) {
    camera const frames(*this);
    std::string const whole = "/tile.raw?x=0&y=0&width=32&height=16";
    for (auto const& [path, reason] :
         {std::pair<std::string, char const*>{"/tile.raw", "x is missing: a tile needs x, y, width and height"},
          {"/tile.raw?x=0&y=0&width=0&height=4", "must be at least 1"},
          {"/tile.raw?x=28&y=0&width=5&height=4", "x + width = 33 is beyond the frame's width of 32 pixels"},
          {"/tile.raw?x=0&y=16&width=5&height=4", "y + height = 20 is beyond the frame's height of 16 pixels"},
          {"/tile.raw?x=4294967295&y=0&width=4294967295&height=1&by=64", "a tile of 67108864 values is larger"},
          {"/tile.raw?x=4294967295&y=0&width=1048576&height=1", "x + width = 4296015871 is beyond"},
          {"/tile.raw?x=0&y=0&width=1025&height=1024", "larger than the limit of 1048576"},
          {"/tile.raw?x=-1&y=0&width=5&height=4", "x: expected a number from 0 to 4294967295"},
          {"/tile.raw?x=0&y=0&width=5&height=99999999999", "height: expected a number"},
          {whole + "&by=0", "by: expected a number from 1 to 64"},
          {whole + "&by=65", "by: expected a number from 0 to 64"},
          {whole + "&frame=x", "frame: expected a number"},
          {whole + "&colour=raw",
           "unknown parameter \"colour\", expected one of frame, after, x, y, width, height, by"},
          {"/frame.tif?bits=8", "unknown parameter \"bits\""},
          {"/frame.png?bits=7", "bits: expected 8"},
          {"/frame.png?colour=blue", "colour: expected rgb or raw"}}) {
        auto const result = client().Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 400) << path;
        EXPECT_THAT(result->body, HasSubstr(reason)) << path;
    }
    auto const unknown = client().Get(whole + "&frame=999999");
    EXPECT_EQ(unknown->status, 410);
    EXPECT_THAT(unknown->body, HasSubstr("frame 999999 is not held"));
    EXPECT_EQ(status_of(whole.c_str()), 200);
}

TEST_F(WebServer, ReturnsNoContentWithoutAFrame) {
    EXPECT_EQ(status_of("/frame.tif"), 204);
    EXPECT_EQ(status_of("/tile.raw?x=0&y=0&width=1&height=1"), 204);
}

TEST_F(WebServer, StreamsImagesAsParts) {
    camera const frames(*this);
    std::string received;
    auto const contents = [&](char const* data, std::size_t size) {
        received.append(data, size);
        return received.size() < 20'000;
    };
    std::string type;
    client().Get(
        "/stream.mjpg",
        [&](httplib::Response const& head) {
            type = head.get_header_value("Content-Type");
            return head.status == 200;
        },
        contents);
    EXPECT_EQ(type, "multipart/x-mixed-replace; boundary=frame");
    std::uint64_t last = 0;
    int images = 0;
    std::string_view rest = received;
    for (std::size_t end = 0; (end = rest.find("\r\n\r\n")) != rest.npos; ++images) {
        std::string const head(rest.substr(0, end));
        EXPECT_TRUE(head.starts_with("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: ")) << head;
        auto const size = std::stoul(head.substr(head.find("Length: ") + 8));
        auto const number = std::stoull(head.substr(head.find("X-Frame: ") + 9));
        EXPECT_GT(number, last);
        last = number;
        rest.remove_prefix(end + 4);
        if (rest.size() < size + 2) {
            break;
        }
        EXPECT_EQ(rest.substr(0, 2), "\xFF\xD8");
        EXPECT_EQ(rest.substr(size - 2, 4), "\xFF\xD9\r\n");
        rest.remove_prefix(size + 2);
    }
    EXPECT_GT(images, 3);
}

TEST_F(WebServer, StreamsToOthersAlthoughOneDoesNotRead) {
    camera const frames(*this);
    raw_client const idle(server->address()->port, 4'096);
    idle.send_text("GET /stream.mjpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    idle.receive_some();
    std::size_t received = 0;
    client().Get("/stream.mjpg", [&](char const*, std::size_t size) {
        received += size;
        return received < 100'000;  // more than the buffers of the idle client hold
    });
    EXPECT_GE(received, 100'000U);
    EXPECT_EQ(status_of("/status.json"), 200);
}

TEST_F(WebServer, LimitsTheStreamsOfAnAddressAndStopsLookingAfterTheLast) {
    {
        std::vector<std::unique_ptr<raw_client>> viewers;
        for (int i = 0; i < 6; ++i) {
            viewers.push_back(std::make_unique<raw_client>(server->address()->port));
            viewers.back()->send_text("GET /stream.mjpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            viewers.back()->receive_some();  // the header: no frame is needed
        }
        auto const refused = client().Get("/stream.mjpg");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 503);
        EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
        EXPECT_TRUE(server->observer().needs_pixels());
        EXPECT_EQ(status_of("/frame.jpg"), 204) << "streams take no slots of images";
    }
    while (server->observer().needs_pixels()) {  // the slots are free again, and nobody waits for images
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    raw_client const next(server->address()->port);
    next.send_text("GET /stream.mjpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    next.receive_some();
    EXPECT_EQ(client().Head("/stream.mjpg")->status, 200);
}

TEST_F(WebServer, EndsStreamsOnClose) {
    raw_client const viewer(server->address()->port);
    viewer.send_text("GET /stream.mjpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    viewer.receive_some();
    auto const begun = std::chrono::steady_clock::now();
    server->close();
    viewer.receive_all();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(4));
}

TEST_F(WebServer, HoldsNoFrameWithoutViewers) {
    EXPECT_FALSE(server->observer().needs_pixels());
    for (std::uint64_t number = 1; number <= 20; ++number) {
        show(number, 1);  // six spares would be used up
    }
    EXPECT_EQ(server->observer().max_frames_held(), 5U);
}

TEST_F(WebServer, ReturnsNoContentWithoutAnImage) {
    auto const result = client().Get("/frame.jpg");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 204);
}

TEST_F(WebServer, ServesTwentyViewersAndAChange) {
    camera const frames(*this);
    std::vector<std::future<int>> viewers;
    for (int i = 0; i < 20; ++i) {
        viewers.push_back(std::async(std::launch::async, [this] {
            std::uint64_t last = 0;
            int images = 0;
            for (int turn = 0; turn < 10; ++turn) {
                auto const result = client().Get("/frame.jpg?after=" + std::to_string(last));
                if (result && result->status == 200) {
                    last = std::stoull(result->get_header_value("X-Frame"));
                    ++images;
                }
            }
            return images;
        }));
    }
    auto const changed = post("/control/set", R"({"set": ["gain.db=6"]})");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    for (auto& viewer : viewers) {
        EXPECT_EQ(viewer.get(), 10);
    }
}

TEST_F(WebServer, StopsDuringOtherChangesAndRefusesTooMany) {
    std::promise<void> go_on;
    set(held, go_on.get_future().share());
    std::vector<std::future<int>> changes;
    for (int i = 0; i < 8; ++i) {
        changes.push_back(std::async(std::launch::async, [this] {
            auto const result = post("/control/set", R"({"set": ["gain.db=6"]})");
            return result ? result->status : -1;
        }));
    }
    EXPECT_EQ(post("/control/stop", "{}")->status, 200);
    EXPECT_EQ(stops, 1);
    // Four are blocked; the other four are refused in any case.
    auto const refused = [&] {
        return std::count_if(changes.begin(), changes.end(), [](auto& one) {
            return one.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    };
    while (refused() < 4) {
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

TEST_F(WebServer, ReturnsTheResultOfAChange) {
    auto const result = post("/control/set", R"({"set": ["gain.auto=Off", "gain.db=6"]})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    auto const received = json::parse(result->body);
    EXPECT_EQ(received["status"], 0);
    EXPECT_EQ(received["lines"], json::array({"gain.db = 6"}));
    EXPECT_EQ(requests(), (std::vector<std::string>{"gain.auto=Off", "gain.db=6"}));
}

TEST_F(WebServer, ReportsADifferentValueOfTheCamera) {
    set(answer, {.status = exit_status::value_differs, .lines = {"gain.db: requested 90, but the camera has 24"}});
    auto const result = post("/control/set", R"({"set": ["gain.db=90"]})");
    EXPECT_EQ(result->status, 409);
    EXPECT_EQ(json::parse(result->body)["lines"][0], "gain.db: requested 90, but the camera has 24");
}

TEST_F(WebServer, RefusesInvalidRequests) {
    for (char const* const body :
         {"", "{", "[]", "null", "{}", R"({"set": []})", R"({"set": [7]})", R"({"set": ["gain.db"]})",
          R"({"set": ["gain.db=6"], "more": 1})", R"({"set": ["gain.db=6"], "timeout_s": -1})", "\xFF\xFE"}) {
        auto const result = post("/control/set", body);
        ASSERT_TRUE(result) << body;
        EXPECT_EQ(result->status, 400) << body;
        EXPECT_EQ(json::parse(result->body)["status"], 2) << body;
    }
    EXPECT_EQ(post("/control/lut", "{}")->status, 400);
    EXPECT_EQ(post("/control/stop", "[]")->status, 400);
    EXPECT_EQ(post("/control/reload", R"({"a": 1})")->status, 400);
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(requests().empty());
}

TEST_F(WebServer, RefusesKeysThatThePageMayNotChange) {
    for (char const* const setting :
         {"gain.foo=1", "tone.lut=/etc/passwd", "output.directory=/tmp", "log.level=debug"}) {
        auto const result = post("/control/set", json{{"set", {setting}}}.dump());
        EXPECT_EQ(result->status, 400) << setting;
        EXPECT_THAT(result->body, HasSubstr("cannot be changed from the page, expected one of gain.auto")) << setting;
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(WebServer, RefusesARenamedKeyWithItsNewName) {
    auto const result = post("/control/set", R"({"set": ["gain.mode=manual"]})");
    EXPECT_EQ(result->status, 400);
    EXPECT_THAT(result->body, HasSubstr(R"(\"gain.mode\" was renamed to \"gain.auto\")"));
    EXPECT_TRUE(requests().empty());
}

TEST_F(WebServer, CalculatesALut) {
    EXPECT_THAT(post("/control/lut", R"({"12_bits": true})")->body, HasSubstr("by 12 bits"));
    EXPECT_THAT(post("/control/lut", R"({"12_bits": false})")->body, HasSubstr("by 8 bits"));
}

TEST_F(WebServer, RefusesChangesFromOtherOrigins) {
    EXPECT_EQ(post("/control/stop", "{}", {{"Origin", "http://evil.example"}})->status, 403);
    EXPECT_EQ(post("/control/stop", "{}", {{"Sec-Fetch-Site", "cross-site"}})->status, 403);
    EXPECT_EQ(post("/control/stop", "{}", {{"Host", "evil.example"}})->status, 403);
    EXPECT_EQ(post("/control/stop", "{}", {}, "text/plain")->status, 415);
    EXPECT_EQ(post("/control/stop", "{}", {}, form_type)->status, 415);
    EXPECT_EQ(post("/control/stop", "{}", {{"Content-Encoding", "gzip"}})->status, 415);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(status_of("/control/stop"), 404);  // not by GET
}

TEST_F(WebServer, RefusesForeignHostNames) {
    EXPECT_EQ(status_of("/status.json", {{"Host", "evil.example:8080"}}), 403);
    EXPECT_EQ(status_of("/status.json", {{"Host", "localhost:8080"}}), 200);
}

TEST_F(WebServer, RefusesLargeBodies) {
    auto const result = post("/control/set", std::string(20'000, ' '));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 413);
}

TEST_F(WebServer, DisconnectsClientsThatSendWithoutEnd) {
    raw_client const connection(server->address()->port);
    std::string const part(60'000, 'x');
    connection.send_text("GET /");
    connection.send_text(part);
    connection.send_text(part);
    connection.receive_all();  // returns: the connection was ended
    EXPECT_EQ(status_of("/status.json"), 200);
}

TEST_F(WebServer, DisconnectsClientsThatNeverFinishTheirRequest) {
    std::vector<std::unique_ptr<raw_client>> slow;
    for (int i = 0; i < 60; ++i) {  // more than there are threads
        slow.push_back(std::make_unique<raw_client>(server->address()->port));
        slow.back()->send_text("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
    EXPECT_EQ(status_of("/status.json"), 200);  // after the first ones have timed out
    slow.front()->receive_all();
}

TEST_F(WebServer, ReplacesTheOldestIdleConnectionOfAnAddress) {
    std::vector<std::unique_ptr<raw_client>> idle;
    for (int i = 0; i < 65; ++i) {  // one more than the limit
        idle.push_back(std::make_unique<raw_client>(server->address()->port));
        idle.back()->send_text("G");
    }
    auto const begun = std::chrono::steady_clock::now();
    EXPECT_EQ(idle.front()->receive_all(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(4)) << "only its time limit ended it";
    EXPECT_EQ(status_of("/status.json"), 200);
}

TEST_F(WebServer, LimitsTheImagesOfAnAddress) {
    // Without frames, each request waits for 2 s. Of 32 images, an address may occupy 24.
    std::vector<std::unique_ptr<raw_client>> viewers;
    for (int i = 0; i < 40; ++i) {
        viewers.push_back(std::make_unique<raw_client>(server->address()->port));
        viewers.back()->send_text("GET /frame.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    int refused = 0;
    for (auto const& one : viewers) {
        auto const response = one->receive_all();
        refused += response.find(" 503 ") != response.npos && response.find("Retry-After: 1") != response.npos ? 1 : 0;
    }
    EXPECT_EQ(refused, 16);
    EXPECT_EQ(status_of("/frame.jpg"), 204) << "the slots are free again";
}

TEST_F(WebServer, KeepsNoThreadForAClientThatHasEndedWithinItsRequest) {
    auto const begun = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<raw_client>> ended;
    for (int i = 0; i < 60; ++i) {  // more than there are threads
        ended.push_back(std::make_unique<raw_client>(server->address()->port));
        ended.back()->send_text("GET / HTTP/1.1\r\nHost: 127");
        ended.back()->end();
    }
    EXPECT_EQ(status_of("/status.json"), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(4)) << "only the time limit ended them";
}

TEST_F(WebServer, EndsARequestThatArrivesTooSlowlyAsAWhole) {
    raw_client const slow(server->address()->port);
    slow.send_text("GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    auto ended = std::async(std::launch::async, [&slow] { return slow.receive_all(); });
    int sent = 0;
    while (ended.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready && ++sent < 240) {
        slow.send_text("x");  // each byte restarts a time limit of a single read
    }
    EXPECT_LT(sent, 240) << "a slow client keeps its thread for a minute";
    slow.end();
    EXPECT_EQ(ended.get(), "");
}

TEST_F(WebServer, RefusesALargeBodyBeforeItArrives) {
    raw_client const connection(server->address()->port);
    connection.send_text(
        "POST /control/lut HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 20000\r\n\r\n");
    EXPECT_THAT(connection.receive_all(), HasSubstr("413"));
}

TEST_F(WebServer, ReadsChunkedBodiesUpToTheLimit) {
    std::string const head =
        "POST /control/lut HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    raw_client const small(server->address()->port);
    small.send_text(head + "6\r\n{\"12_b\r\nC\r\nits\": false}\r\n0\r\n\r\n");
    EXPECT_THAT(small.receive_all(), HasSubstr("by 8 bits"));
    raw_client const large(server->address()->port);
    large.send_text(head + "5000\r\n" + std::string(0x5000, ' ') + "\r\n0\r\n\r\n");
    EXPECT_THAT(large.receive_all(), HasSubstr("413"));
}

TEST_F(WebServer, AnswersHeadWithoutABody) {
    raw_client const connection(server->address()->port);
    connection.send_text("HEAD /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    auto const received = connection.receive_all();
    EXPECT_THAT(received, AllOf(HasSubstr("200 OK"), HasSubstr("Content-Length: 9"), Not(HasSubstr("frames 7"))));
}

TEST_F(WebServer, RejectsMalformedHttp) {
    for (char const* const text :
         {"\r\n\r\n", "GET\r\n\r\n", "\x16\x03\x01\x02\x00\x01\r\n\r\n", "GET / HTTP/9.9\r\n\r\n",
          "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
          "POST /control/stop HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
          "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFF\r\n\r\n",
          "GET /frame.jpg?after=99999999999999999999 HTTP/1.1\r\nHost: localhost\r\n\r\n",
          "GET /page.js HTTP/1.1\r\nHost: localhost\r\nRange: bytes=0-1,5-3,-99999\r\n\r\n"}) {
        raw_client const connection(server->address()->port);
        connection.send_text(text);
        connection.end();
        EXPECT_THAT(connection.receive_all(), Not(HasSubstr("200 OK\r\nstopping"))) << text;
    }
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(status_of("/status.json"), 200);
}

TEST_F(WebServer, ReturnsTheHistoryInSeconds) {
    for (std::uint64_t number = 1; number <= 250; ++number) {
        if (number != 120) {
            show(number, 1);
        }
    }
    auto const received = json::parse(client().Get("/history.json")->body);
    ASSERT_EQ(received["bins"].size(), 3U);  // frames 1 to 99, 100 to 199, 200 to 250
    EXPECT_EQ(received["bins"][0]["frames"], 99);
    EXPECT_EQ(received["bins"][1]["frames"], 99);
    EXPECT_EQ(received["bins"][1]["missing"], 1);
    EXPECT_EQ(received["bins"][1]["interval"], json::array({10'000.0, 1'000'000.0 / 99.0, 20'000.0}));
    EXPECT_EQ(received["bins"][1]["delay"], json::array({100.0, 100.0, 100.0}));
    EXPECT_TRUE(received["bins"][1]["error"].is_null());
    EXPECT_EQ(received["bins"][2]["last"], 250);

    auto const later = json::parse(client().Get("/history.json?after=199")->body);
    EXPECT_EQ(later["bins"].size(), 1U);
    EXPECT_EQ(later["bins"][0], received["bins"][2]);
    auto const of_another = json::parse(client().Get("/history.json?after=9999")->body);
    EXPECT_EQ(of_another, received);
    EXPECT_EQ(status_of("/history.json?after=x"), 400);
}

TEST_F(WebServer, ReturnsTheLogAfterALine) {
    log.add(log_buffer::level::warning, "one");
    log.add(log_buffer::level::info, "two <b>\xFF");
    auto const received = json::parse(client().Get("/log.json?after=1")->body);
    ASSERT_EQ(received["lines"].size(), 1U);
    EXPECT_EQ(received["lines"][0]["number"], 2);
    EXPECT_EQ(received["lines"][0]["level"], "info");
    EXPECT_EQ(received["lines"][0]["text"], "two <b>\xEF\xBF\xBD");
    EXPECT_EQ(status_of("/log.json?after=-1"), 400);
}

TEST_F(WebServer, ReturnsHistogramAndToneCurve) {
    std::vector<std::uint16_t> const table{0, 4095};
    tone.calculated(table, 12);
    camera const frames(*this);
    ASSERT_EQ(client().Get("/frame.jpg")->status, 200);
    auto const received = json::parse(client().Get("/status.json")->body);
    EXPECT_EQ(received["histogram"]["pixels"], 32 * 16);
    EXPECT_EQ(received["histogram"]["counts"].size(), 256U);
    EXPECT_EQ(received["tone"]["kind"], "calculated");
    EXPECT_EQ(received["tone"]["values"].size(), 256U);
    EXPECT_EQ(received["tone"]["values"][255], 1.0);
}

TEST_F(WebServer, ReturnsRequestedAndActualValues) {
    auto changed = status;
    changed.delivery[0] = {.key = "image.width", .requested = 645, .actual = 640, .differs = true};
    changed.delivery[4] = {.key = "timing.frame_rate_hz", .requested = {}, .actual = 24.5};
    set(status, changed);
    auto const received = json::parse(client().Get("/status.json")->body);
    EXPECT_EQ(received["delivery"][0],
              json({{"key", "image.width"}, {"requested", 645.0}, {"actual", 640.0}, {"differs", true}}));
    EXPECT_EQ(received["delivery"][4],
              json({{"key", "timing.frame_rate_hz"}, {"requested", nullptr}, {"actual", 24.5}, {"differs", false}}));
}

TEST_F(WebServer, ReturnsMetrics) {
    auto const result = client().Get("/metrics");
    EXPECT_EQ(result->body, "frames 7\n");
    EXPECT_THAT(result->get_header_value("Content-Type"), HasSubstr("text/plain"));
}

TEST_F(WebServer, DisconnectsWaitingClientsOnClose) {
    auto waiting = std::async(std::launch::async, [this] { return status_of("/frame.jpg"); });
    while (!server->observer().needs_pixels()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server->close();
    EXPECT_EQ(waiting.get(), 204);
    EXPECT_EQ(status_of("/status.json"), -1);
}

TEST_F(WebServer, ListensAsSoonAsItsPortIsFree) {
    web_configuration values;
    values.address = "127.0.0.1:" + std::to_string(server->address()->port);
    web_server second(values);
    EXPECT_EQ(second.address(), nullptr);
    second.open(view());
    EXPECT_EQ(status_of("/status.json"), 200) << "the first one";
    server->close();
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!client_at(values).Get("/status.json") && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(client_at(values).Get("/metrics")->body, "frames 7\n");
}

TEST_F(WebServer, LogsOnceWhyItDoesNotListen) {
    std::vector<std::string> messages;  // written by the thread of the log, read after its end
    {
        log_opened const opened;
        forward_log([&](char, std::string_view text) { messages.emplace_back(text); });
        web_configuration values;
        values.address = "192.0.2.77:0";
        web_server foreign(values);
        EXPECT_EQ(foreign.address(), nullptr);
        values.address = "127.0.0.1:" + std::to_string(server->address()->port);
        web_server const in_use(values);
        values.address = "127.0.0.1:0";
        values.token_file = "/nowhere/token";
        web_server const without_token(values);
    }
    forward_log(nullptr);
    ASSERT_EQ(messages.size(), 3U);
    EXPECT_THAT(messages[0], AllOf(HasSubstr("no live page yet: "), HasSubstr("use an address of this machine"),
                                   HasSubstr("trying again every 2 s")));
    EXPECT_THAT(messages[1], HasSubstr("another program uses it: choose another port"));
    EXPECT_THAT(messages[2], HasSubstr("/nowhere/token: No such file or directory"));
}

TEST_F(WebServer, EndsPromptlyAlthoughClientsDoNotRead) {
    set(metrics, std::string(6'000'000, 'x'));  // more than socket buffers hold
    std::vector<std::unique_ptr<raw_client>> slow;
    for (int i = 0; i < 30; ++i) {
        slow.push_back(std::make_unique<raw_client>(server->address()->port, 4'096));
        slow.back()->send_text("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    for (auto const& one : slow) {
        one->receive_some();  // its response is being sent
    }
    auto const begun = std::chrono::steady_clock::now();
    server->close();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(4)) << "the time limit of a response";
}

TEST_F(WebServer, AnswersARequestToStopAlthoughItIsClosedThen) {
    auto stopping = std::async(std::launch::async, [this] { return post("/control/stop", "{}"); });
    while (stops == 0) {
        std::this_thread::yield();
    }
    server->close();
    auto const result = stopping.get();
    ASSERT_TRUE(result);
    EXPECT_THAT(result->body, HasSubstr("stopping"));
}

TEST_F(WebServerWithToken, RefusesRequestsWithoutIt) {
    for (char const* const path : {"/frame.jpg", "/frame.tif", "/frame.png", "/tile.raw", "/stream.mjpg",
                                   "/status.json", "/history.json", "/log.json", "/metrics", "/page.js"}) {
        auto const result = client().Get(path);
        EXPECT_EQ(result->status, 401) << path;
        EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Bearer") << path;
    }
    EXPECT_EQ(post("/control/stop", "{}")->status, 401);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(status_of("/"), 303);
    EXPECT_EQ(status_of("/login"), 200);
}

TEST_F(WebServerWithToken, AcceptsItAsABearer) {
    EXPECT_EQ(status_of("/metrics", {{"Authorization", std::string("Bearer ") + token}}), 200);
    EXPECT_EQ(post("/control/stop", "{}", {{"Authorization", std::string("Bearer ") + token}})->status, 200);
    EXPECT_EQ(status_of("/metrics", {{"Authorization", "Bearer 0123456789abcdefABCDE0"}}), 401);
    EXPECT_EQ(status_of(("/metrics?token=" + std::string(token)).c_str()), 401);
}

TEST_F(WebServerWithToken, ReturnsASessionCookie) {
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

TEST_F(WebServerWithToken, DecodesTheFieldsOfTheLoginForm) {
    EXPECT_EQ(post("/login", "other=1&token=%30123456789abcdef%41BCDEF&last", {}, form_type)->status, 303);
    EXPECT_EQ(post("/login", "xtoken=0123456789abcdefABCDEF", {}, form_type)->status, 401);
    EXPECT_EQ(post("/login", "token", {}, form_type)->status, 401);
}

TEST_F(WebServerWithToken, DelaysWrongTokensAndAcceptsTheRightOneAtAnyTime) {
    for (int i = 0; i < 3; ++i) {
        auto const result = post("/login", "token=guess", {}, form_type);
        EXPECT_EQ(result->status, 401);
        EXPECT_THAT(result->body, HasSubstr("wrong token"));
    }
    auto const wrong = post("/login", "token=guess", {}, form_type);
    EXPECT_EQ(wrong->status, 429);
    EXPECT_EQ(wrong->get_header_value("Retry-After"), "1");
    EXPECT_EQ(wrong->get_header_value("Set-Cookie"), "");
    auto const right = post("/login", std::string("token=") + token, {}, form_type);
    EXPECT_EQ(right->status, 303);
    EXPECT_THAT(right->get_header_value("Set-Cookie"), HasSubstr("mediagrabber_"));
    EXPECT_EQ(status_of("/metrics", {{"Authorization", std::string("Bearer ") + token}}), 200);
}

using WebServerPace = WebServerWithToken;

TEST_F(WebServerPace, ServesControlWithinASecondWhileOthersSendOneByteOrDoNotRead) {
    camera const frames(*this);
    set(metrics, std::string(6'000'000, 'x'));
    std::string const authorised = std::string("Authorization: Bearer ") + token + "\r\n";
    std::vector<std::unique_ptr<raw_client>> others;
    for (int i = 0; i < 48; ++i) {
        others.push_back(std::make_unique<raw_client>(server->address()->port, 4'096));
        others.back()->send_text("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorised + "\r\n");
        others.push_back(std::make_unique<raw_client>(server->address()->port));
        others.back()->send_text("G");
    }
    auto const served_soon = [](auto const& act) {
        auto const begun = std::chrono::steady_clock::now();
        act();
        return std::chrono::steady_clock::now() - begun < std::chrono::seconds(1);
    };
    EXPECT_TRUE(
        served_soon([this] { EXPECT_EQ(post("/login", std::string("token=") + token, {}, form_type)->status, 303); }));
    EXPECT_TRUE(served_soon([this] {
        auto const result = post("/control/stop", "{}", {{"Authorization", std::string("Bearer ") + token}});
        EXPECT_EQ(result->status, 200);
    }));
}

TEST_F(WebServerBehindAProxy, AcceptsRequestsForThePublicOrigin) {
    std::pair<std::string, std::string> const authorised{"Authorization", std::string("Bearer ") + token};
    std::pair<std::string, std::string> const origin{"Origin", "https://camera.example"};
    EXPECT_EQ(post("/control/stop", "{}", {authorised, origin, {"Host", "camera.example"}})->status, 200);
    EXPECT_EQ(post("/control/stop", "{}", {authorised, origin})->status, 200) << "the proxy has replaced the host";
    EXPECT_EQ(post("/control/stop", "{}", {authorised, {"Origin", "https://evil.example"}})->status, 403);
    EXPECT_EQ(status_of("/metrics", {authorised, {"Host", "evil.example"}}), 403);
}

TEST_F(WebServerBehindAProxy, ReturnsSecureCookies) {
    auto const result = post("/login", std::string("token=") + token, {}, form_type);
    EXPECT_THAT(result->get_header_value("Set-Cookie"), testing::EndsWith("; Secure"));
}

TEST_F(WebServerBehindAProxy, LimitsEachClientOfTheProxy) {
    for (int i = 0; i < 4; ++i) {
        post("/login", "token=guess", {{"X-Forwarded-For", "198.51.100.9, 192.0.2.1"}}, form_type);
    }
    auto const guess = [this](char const* forwarded) {
        return post("/login", "token=guess", {{"X-Forwarded-For", forwarded}}, form_type)->status;
    };
    EXPECT_EQ(guess("192.0.2.1"), 429);
    EXPECT_EQ(guess("192.0.2.2"), 401);
}

TEST_F(WebServerWithToken, RefusesALoginFromAnotherSite) {
    EXPECT_EQ(post("/login", std::string("token=") + token, {{"Origin", "http://evil.example"}}, form_type)->status,
              403);
}
