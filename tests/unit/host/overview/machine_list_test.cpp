// SPDX-License-Identifier: MIT
#include "overview/machine_list.hpp"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "base/failures.hpp"
#include "temporary_directory.hpp"

using namespace mediagrabber;
using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;
using testing::ThrowsMessage;

namespace {

class MachineList : public testing::Test {
protected:
    std::vector<watched_page> read(std::string const& text) const {
        std::ofstream(file) << text;
        return read_machine_list(file);
    }
    void write_token(std::string const& text, std::filesystem::perms mode) const {
        std::ofstream(directory.path() / "token") << text << '\n';
        std::filesystem::permissions(directory.path() / "token", mode);
    }
    auto refuses(std::string const& text, int line, int column, std::string const& what) const {
        return AllOf(StartsWith(file.string() + ":" + std::to_string(line) + ":" + std::to_string(column) + ": "),
                     HasSubstr(what), HasSubstr(text));
    }

    temporary_directory const directory;
    std::filesystem::path const file = directory.path() / "machines.toml";
};

}  // namespace

TEST(ParsePage, AcceptsAddressesOfHttpAndHttps) {
    EXPECT_EQ(parse_page("http://10.1.0.11:8080").url, "http://10.1.0.11:8080/");
    EXPECT_EQ(parse_page("https://Camera.Example/").url, "https://camera.example/");
    EXPECT_EQ(parse_page("http://[::1]:8080/").url, "http://[::1]:8080/");
}

TEST(ParsePage, RefusesAllOthersWithTheExpectedForm) {
    for (auto const* const text :
         {"", "10.1.0.11:8080", "ftp://10.1.0.11", "file:///etc/passwd", "javascript:alert(1)", "http://", "http:///",
          "http://me:secret@camera", "http://camera/page", "http://camera//", "http://camera?x", "http://camera:0",
          "http://camera\r\nX: y", "http://cam era"}) {
        EXPECT_THAT([text] { parse_page(text); },
                    ThrowsMessage<usage_error>(HasSubstr("expected http://HOST[:PORT] or https://HOST[:PORT]")))
            << text;
    }
}

TEST_F(MachineList, HasThePagesWithNamesAndTokens) {
    write_token("0123456789abcdef", std::filesystem::perms::owner_read);
    auto const pages = read(
        "[[machine]]\npage = \"http://10.1.0.11:8080\"\nname = \"hall 3\"\ntoken_file = \"token\"\n"
        "[[machine]]\npage = \"https://camera.example\"\n");
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].url, "http://10.1.0.11:8080/");
    EXPECT_EQ(pages[0].name, "hall 3");
    EXPECT_EQ(pages[0].authorization, "Bearer 0123456789abcdef");
    EXPECT_EQ(pages[1].url, "https://camera.example/");
    EXPECT_EQ(pages[1].name, "");
    EXPECT_EQ(pages[1].authorization, "");
}

TEST_F(MachineList, MayBeEmpty) {
    EXPECT_TRUE(read("# none yet\n").empty());
}

TEST_F(MachineList, RefusesErrorsWithTheirPosition) {
    struct one_error {
        std::string text;
        int line;
        int column;
        std::string what;
    };
    for (auto const& one : std::initializer_list<one_error>{
             {"[[machine]]\nname = \"a\"\n", 1, 1, "page is missing"},
             {"[[machine]]\npage = \"camera\"\n", 2, 8, "page: \"camera\" is not the address of a live page"},
             {"[[machine]]\npage = \"http://a\"\nport = \"1\"\n", 3, 8, "port: unknown key, expected [[machine]]"},
             {"[[machine]]\npage = \"http://a\"\nname = 3\n", 3, 8, "name: expected a text in quotes"},
             {"[[machine]]\npage = \"http://a\"\nname = \"" + std::string(101, 'x') + "\"\n", 3, 8, "longer than 100"},
             {"[[machines]]\npage = \"http://a\"\n", 1, 1, "machines: unknown key"},
             {"machine = 3\n", 1, 11, "unknown key"},
             {"machine = [3]\n", 1, 12, "expected [[machine]] tables"},
             {"[[machine]\n", 1, 11, ""}}) {
        EXPECT_THAT([&] { read(one.text); }, ThrowsMessage<usage_error>(refuses("", one.line, one.column, one.what)))
            << one.text;
    }
}

TEST_F(MachineList, RefusesTokensThatOthersCanRead) {
    write_token("0123456789abcdef", std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
    EXPECT_THAT([&] { read("[[machine]]\npage = \"http://a\"\ntoken_file = \"token\"\n"); },
                ThrowsMessage<usage_error>(refuses("token_file: ", 3, 14, "is accessible to every user")));
}

TEST_F(MachineList, RefusesFilesThatCannotBeRead) {
    EXPECT_THAT([&] { read_machine_list(directory.path() / "none.toml"); },
                ThrowsMessage<usage_error>(HasSubstr("none.toml: cannot be opened")));
    EXPECT_THAT([&] { read(std::string((1U << 20U) + 1, '#')); }, ThrowsMessage<usage_error>(HasSubstr("larger than")));
}

TEST(CheckMachines, RefusesAPageThatIsGivenTwiceAndTooManyPages) {
    std::vector<watched_page> pages;
    for (std::size_t i = 0; i < max_machines; ++i) {
        pages.push_back({.url = "http://camera" + std::to_string(i) + "/"});
    }
    EXPECT_NO_THROW(check_machines(pages));
    pages.push_back({.url = "http://one-more/"});
    EXPECT_THAT([&] { check_machines(pages); }, ThrowsMessage<usage_error>(HasSubstr("more than the maximum of 64")));
    EXPECT_THAT(
        [] {
            check_machines({{.url = "http://a/"}, {.url = "http://a/"}});
        },
        ThrowsMessage<usage_error>(HasSubstr("http://a/ is given twice")));
}
