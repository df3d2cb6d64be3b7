// SPDX-License-Identifier: MIT
#include "config/broker_address.hpp"

#include <gmock/gmock.h>
#include <rapidcheck/gtest.h>

#include <stdexcept>

using namespace mediagrabber;
using testing::HasSubstr;

namespace {

std::string complaint(std::string const& text) {
    try {
        parse_broker_address(text);
        return {};
    } catch (std::invalid_argument const& error) {
        return error.what();
    }
}

}  // namespace

TEST(BrokerAddress, HasHostPortAndWhetherItIsEncrypted) {
    auto const plain = parse_broker_address("mqtt://broker.factory:2000");
    EXPECT_EQ(plain.host, "broker.factory");
    EXPECT_EQ(plain.port, 2000);
    EXPECT_FALSE(plain.encrypted);
    EXPECT_TRUE(parse_broker_address("mqtts://broker.factory:2000").encrypted);
}

TEST(BrokerAddress, HasTheUsualPortWhereNoneIsGiven) {
    EXPECT_EQ(parse_broker_address("mqtt://a").port, 1883);
    EXPECT_EQ(parse_broker_address("mqtts://a").port, 8883);
}

TEST(BrokerAddress, MayBeAnAddressOfEitherKind) {
    EXPECT_EQ(parse_broker_address("mqtt://127.0.0.1:1").host, "127.0.0.1");
    EXPECT_EQ(parse_broker_address("mqtt://[fe80::1]:65535").host, "fe80::1");
    EXPECT_EQ(parse_broker_address("mqtt://[fe80::1]:65535").port, 65535);
    EXPECT_EQ(parse_broker_address("mqtts://[::1]").port, 8883);
}

TEST(BrokerAddress, IsRefusedWithWhatIsWrongAndWhatIsExpected) {
    EXPECT_THAT(complaint("broker:1883"), HasSubstr("does not begin with mqtt:// or mqtts://"));
    EXPECT_THAT(complaint("http://broker"), HasSubstr("does not begin with"));
    EXPECT_THAT(complaint("mqtt://"), HasSubstr("\"\" is not a host name"));
    EXPECT_THAT(complaint("mqtt://a b"), HasSubstr("\"a b\" is not a host name"));
    EXPECT_THAT(complaint("mqtt://me:secret@broker"), HasSubstr("is not a port"));
    EXPECT_THAT(complaint("mqtt://me@broker"), HasSubstr("is not a host name"));
    EXPECT_THAT(complaint("mqtt://broker/topic"), HasSubstr("is not a host name"));
    EXPECT_THAT(complaint("mqtt://broker:1883/topic"), HasSubstr("is not a port"));
    EXPECT_THAT(complaint("mqtt://[::1"), HasSubstr("the text in brackets is not an IPv6 address"));
    EXPECT_THAT(complaint("mqtt://[broker]"), HasSubstr("the text in brackets is not an IPv6 address"));
    EXPECT_THAT(complaint("mqtt://[::1]1883"), HasSubstr("after the host name"));
    EXPECT_THAT(complaint("mqtt://" + std::string(254, 'a')), HasSubstr("is not a host name"));
    for (char const* const port : {"", "0", "65536", "-1", "+1", "1e3", "99999999999999999999", "1883 "}) {
        EXPECT_THAT(complaint(std::string("mqtt://broker:") + port), HasSubstr("is not a port from 1 to 65535"))
            << port;
    }
    EXPECT_THAT(complaint("x"), HasSubstr(R"(expected "mqtt://HOST:PORT" or "mqtts://HOST:PORT")"));
}

RC_GTEST_PROP(BrokerAddress, AcceptsOrRefusesAnyText, (std::string const& text)) {
    try {
        auto const found = parse_broker_address("mqtt://" + text);
        RC_ASSERT(found.port != 0 && !found.host.empty());
    } catch (std::invalid_argument const&) {
        RC_SUCCEED("refused");
    }
}
