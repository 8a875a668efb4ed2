// The broker settings, the topic ids, and the `mqtt:` back-end on a recording
// connection fed with the messages another Toggra's bridge publishes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "bridge/BridgeFakes.h"
#include "app/Ids.h"
#include "bridge/HomeAssistant.h"
#include "bridge/MqttConfig.h"
#include "bridge/Topics.h"
#ifdef TOGGRA_TEST_MQTT_BACKEND
#include "device/kit/DriverPivlink.h"
#include "device/mqtt/MqttDriver.h"
#endif
#include "support/TempDir.h"

namespace toggra::test {
namespace {

struct UrlCase {
  const char* url;
  bool ok;
  const char* host;
  int port;
  bool tls;
  const char* user;
};

class MqttUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(MqttUrl, Parses) {
  const UrlCase& c = GetParam();
  MqttConfig config;
  std::string reason;
  ASSERT_EQ(ParseMqttUrl(c.url, &config, &reason), c.ok) << reason;
  if (!c.ok) {
    EXPECT_FALSE(reason.empty());
    return;
  }
  EXPECT_EQ(config.host, c.host);
  EXPECT_EQ(config.port, c.port);
  EXPECT_EQ(config.tls, c.tls);
  EXPECT_EQ(config.user, c.user);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MqttUrl,
    ::testing::Values(UrlCase{"mqtt://broker", true, "broker", 1883, false, ""},
                      UrlCase{"mqtts://anna@broker.lan:8884/", true, "broker.lan", 8884, true, "anna"},
                      UrlCase{"mqtt://[::1]:1999", true, "::1", 1999, false, ""},
                      UrlCase{"mqtt://anna:secret@broker", false, "", 0, false, ""},
                      UrlCase{"mqtt://broker:0", false, "", 0, false, ""},
                      UrlCase{"mqtt://broker:70000", false, "", 0, false, ""},
                      UrlCase{"http://broker", false, "", 0, false, ""},
                      UrlCase{"mqtt://broker/topic", false, "", 0, false, ""},
                      UrlCase{"mqtt://", false, "", 0, false, ""},
                      // A bare host name is mqtt://HOST.
                      UrlCase{"127.0.0.1", true, "127.0.0.1", 1883, false, ""},
                      UrlCase{"anna@pi:1884", true, "pi", 1884, false, "anna"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(MqttSettings, PasswordFileMustBeTheOwnersAlone) {
  TempDir dir;
  const std::string path = dir.File("pw");
  std::ofstream(path) << "geheim\nrest\n";
  std::map<std::string, std::string> env{{"TOGGRA_MQTT", "mqtt://u@h"},
                                         {"TOGGRA_MQTT_PASSWORD_FILE", path},
                                         {"TOGGRA_MQTT_PREFIX", "haus/keller"}};
  auto getenv = [&](const char* n) -> const char* {
    auto it = env.find(n);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  MqttConfig config;
  std::string reason;
  ::chmod(path.c_str(), 0644);
  EXPECT_EQ(LoadMqttConfig(nullptr, &config, &reason, getenv), MqttConfigResult::kError);
  EXPECT_NE(reason.find("0600"), std::string::npos);
  EXPECT_EQ(reason.find("geheim"), std::string::npos);
  ::chmod(path.c_str(), 0600);
  ASSERT_EQ(LoadMqttConfig(nullptr, &config, &reason, getenv), MqttConfigResult::kOk) << reason;
  EXPECT_EQ(config.password, "geheim");
  EXPECT_EQ(config.prefix, "haus/keller");
  env["TOGGRA_MQTT_PREFIX"] = "haus/#";
  EXPECT_EQ(LoadMqttConfig(nullptr, &config, &reason, getenv), MqttConfigResult::kError);
  env.erase("TOGGRA_MQTT");
  EXPECT_EQ(LoadMqttConfig(nullptr, &config, &reason, getenv), MqttConfigResult::kOff);
}

TEST(MqttTopics, IdsPayloadsAndJson) {
  // Stable ids in topics: kept where they can be, one to one where not.
  EXPECT_EQ(TopicIdOf("hidrelay:ABCDE:1"), "hidrelay:ABCDE:1");
  EXPECT_EQ(TopicIdOf("gpio:/dev/a b+#%:1"), "gpio:%2Fdev%2Fa%20b%2B%23%25:1");
  std::string back;
  ASSERT_TRUE(StableIdOfTopic("gpio:%2Fdev%2Fa%20b%2B%23%25:1", &back));
  EXPECT_EQ(back, "gpio:/dev/a b+#%:1");
  for (const char* bad : {"a%2f", "a%41", "a%2", "a b", ""})
    EXPECT_FALSE(StableIdOfTopic(bad, &back)) << bad;
  std::string b, dev, ch;
  ASSERT_TRUE(SplitStableId("mqtt:toggra/h1:bench:0:2", &b, &dev, &ch));
  EXPECT_EQ(dev, "toggra/h1:bench:0");
  EXPECT_FALSE(SplitStableId("a::1", &b, &dev, &ch));
  EXPECT_TRUE(IsLegacyTopicId("37-05-ffffffff"));
  EXPECT_FALSE(IsLegacyTopicId("37-105-ffffffff"));
  // The claim names machine and process.
  std::string machine, host;
  long pid = 0;
  ASSERT_TRUE(ParseClaim(ClaimPayload("ab\"c", 42, "pi"), &machine, &pid, &host));
  EXPECT_EQ(machine + "/" + std::to_string(pid) + "/" + host, "abc/42/pi");
  EXPECT_FALSE(ParseClaim("{\"pid\":1}", &machine, &pid, &host));
  EXPECT_EQ(StateText(kStateDark, false), "ON") << "a plain channel has no dark";
  EXPECT_EQ(StateText(kStateDark, true), "dark");
  EXPECT_EQ(StateText(kStateUnreachable, true), "unavailable");
  MqttCommand c;
  EXPECT_FALSE(ParseSetCommand("green", false, &c));
  EXPECT_FALSE(ParseSetCommand("ON", true, &c));
  std::string id, leaf;
  EXPECT_FALSE(SplitChannelTopic("toggra/boxx/1/set", "toggra/box", &id, &leaf));
  EXPECT_FALSE(SplitChannelTopic("toggra/box/a/b/set", "toggra/box", &id, &leaf));
  EXPECT_EQ(JsonString("Pumpe \"1\"\\\n"), "\"Pumpe \\\"1\\\"\\\\\\u000a\"");
  // Not UTF-8 (Latin-1 "ä", a cut sequence, an overlong '/'): U+FFFD each.
  EXPECT_EQ(JsonString("K\xe4se \xc3\xa4 \xe2\x82 \xc0\xaf"),
            "\"K\xef\xbf\xbdse \xc3\xa4 \xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\"");
  EXPECT_EQ(SafeId("hidrelay:AB_c-1"), "hidrelay_3AAB_5Fc-1");
  EXPECT_EQ(DeviceKeyOf("gpio:%2Fdev%2Fgpiochip0:3"), "gpio:/dev/gpiochip0");
  EXPECT_EQ(DeviceTitle("hidrelay:ABCDE", false), "Relaisplatine ABCDE");
  EXPECT_EQ(DeviceTitle("usbhub:1-1.4", false), "USB-Hub 1-1.4");
  EXPECT_EQ(DeviceTitle("plug:x", true), "plug x");
}

// One config per device; a one-channel device's main entity is the device.
TEST(MqttDiscovery, OneConfigPerDeviceAndForgettingAChannelCutsItOut) {
  const DiscoveryChannel light{"bench:0:1", "m1", "bench:0:1", true, 5, "Arvendal GmbH", "USB type 8"};
  const DiscoveryConfig one = DeviceConfig("homeassistant", "haus/Küche", {light});
  EXPECT_EQ(one.topic, "homeassistant/device/toggra_m1_haus_2FK_C3_BCche_bench_3A0/config");
  EXPECT_NE(one.payload.find("{\"dev\":{\"identifiers\":[\"toggra_m1_bench 0\"],\"name\":\"Prüfstandsampel 0\","
                             "\"manufacturer\":\"Arvendal GmbH\",\"model\":\"USB type 8\",\"hw_version\":\"5\"},"
                             "\"o\":{\"name\":\"Toggra\""), std::string::npos) << one.payload;
  EXPECT_NE(one.payload.find("\"cmps\":{\"1\":{\"p\":\"select\",\"name\":null,\"unique_id\":\"toggra_m1_haus_2FK_C3_BCche_bench:0:1\""),
            std::string::npos) << one.payload;
  EXPECT_NE(one.payload.find("haus/Küche/bench:0:1/availability"), std::string::npos);
  // Under the default prefix the unique ids carry no prefix.
  EXPECT_NE(DeviceConfig("homeassistant", DefaultTopicPrefix(), {light})
                .payload.find("\"unique_id\":\"toggra_m1_bench:0:1\""),
            std::string::npos);
  EXPECT_NE(one.payload.find("\"options\":[\"red\",\"yellow\",\"green\",\"dark\"]"), std::string::npos);

  // Two channels, one with a caption holding JSON's own characters.
  DiscoveryChannel a{"hidrelay:AB:1", "m1", "Pumpe {\"1\"}", false, 0, {}, {}};
  DiscoveryChannel b{"hidrelay:AB:2", "m1", "hidrelay:AB:2", false, 0, {}, {}};
  const std::string two = DeviceConfig("ha", "p", {a, b}).payload;
  EXPECT_EQ(two.find("manufacturer"), std::string::npos) << "nothing known, nothing said";
  EXPECT_NE(two.find("\"name\":\"Relaisplatine AB\""), std::string::npos) << two;
  EXPECT_NE(two.find("\"name\":\"Pumpe {\\\"1\\\"} Start/Stop\""), std::string::npos) << two;
  EXPECT_NE(two.find("\"name\":\"Kanal 2\""), std::string::npos) << two;
  const std::string cut = DeviceConfigWithout(two, "hidrelay:AB:1");
  EXPECT_NE(cut.find("\"1\":{\"p\":\"switch\"},\"1_run\":{\"p\":\"button\"},\"1_countdown\":{\"p\":\"sensor\"},\"2\":{"),
            std::string::npos) << cut;
  EXPECT_EQ(cut.substr(0, cut.find("\"cmps\"")), two.substr(0, two.find("\"cmps\"")));
  EXPECT_EQ(cut.back(), '}');
  EXPECT_EQ(DeviceConfigWithout(cut, "hidrelay:AB:3"), cut);
  EXPECT_EQ(DeviceConfigWithout(cut, "hidrelay:AB:2"), "") << "nothing left: the device goes";
  EXPECT_EQ(DeviceConfigWithout("{\"cmps\":{\"1\":{\"p\":\"sw", "x:y:1"), "{\"cmps\":{\"1\":{\"p\":\"sw");
}

#ifdef TOGGRA_TEST_MQTT_BACKEND
// The back-end, with the retained messages of a remote bridge.
class RemoteColumns : public ::testing::Test {
 protected:
  FakeTransport net;
  std::unique_ptr<CMqttDriver> owned = std::make_unique<CMqttDriver>(MqttConfig{}, "toggra/far", &net);
  CMqttDriver& remote = *owned;
  const bool noWait = (remote.SetAnswerWait(std::chrono::milliseconds(0)), true);
  // (noWait only orders the call before the library's first read.)
  // Served on the caller's thread: each call answers from the messages so far.
  CDriverPivlink lib{std::move(owned), CallerServing()};

  static CDriverPivlink::Options CallerServing() {
    CDriverPivlink::Options options;
    options.serving = DriverServing::kCaller;
    return options;
  }
  void Retained(const std::string& id, const char* kind, const char* state) {
    remote.OnMessage({"toggra/far/" + id + "/kind", kind, true});
    remote.OnMessage({"toggra/far/" + id + "/state", state, true});
  }
  std::vector<std::string> Sets() const {
    std::vector<std::string> out;
    for (const Published& p : net.published) out.push_back(p.topic + " " + p.payload);
    return out;
  }
};

TEST_F(RemoteColumns, RetainedStatesBecomeDevices) {
  remote.OnConnected();
  Retained("hidrelay:ABCDE:10", "switch", "OFF");
  Retained("hidrelay:ABCDE:2", "switch", "ON");
  Retained("usbhub:1-1.4:3", "traffic_light", "yellow");
  Retained("09-1f-00001a2b", "switch", "ON");  // an id of an earlier version: no device
  remote.OnMessage({"toggra/far/bench:0:1/state", "", true});  // emptied: no device
  ASSERT_EQ(lib.OpenArvendal(), 2);
  // The remote stable id after the entry, channels in their order.
  EXPECT_EQ(lib.DeviceName(0), "toggra/far:hidrelay:ABCDE");
  EXPECT_EQ(lib.ChannelName(0, 0), "2");
  EXPECT_EQ(lib.ChannelName(0, 1), "10");
  EXPECT_EQ(lib.GetSwitch(0, 16), 1);
  EXPECT_EQ(lib.GetSwitch(0, 17), 0);
  EXPECT_TRUE(lib.IsAmpel(1));
  EXPECT_EQ(lib.GetSwitch(1, kLampYellow), 1);
  EXPECT_EQ(lib.GetSwitch(1, kLampGreen), 0);

  remote.OnMessage({"toggra/far/status", "offline", true});
  EXPECT_EQ(lib.GetSwitch(0, 16), -1) << "the remote program is gone";
  remote.OnMessage({"toggra/far/status", "online", true});
  EXPECT_EQ(lib.GetSwitch(0, 16), 1);
  EXPECT_EQ(lib.ResetDevice(0), 1);
  EXPECT_TRUE(net.published.empty()) << "a reset must not switch the remote device";
}

TEST_F(RemoteColumns, CommandsGoToTheSetTopicsOncePerChange) {
  remote.OnConnected();
  Retained("hidrelay:B%2F1:1", "switch", "OFF");
  Retained("usbhub:9:1", "traffic_light", "red");
  ASSERT_EQ(lib.OpenArvendal(), 2);
  lib.SetSwitch(0, 16, 0);  // the start-up re-send of the state it has
  lib.SetSwitch(0, 16, 1);
  lib.SetSwitch(0, 16, 1);  // not answered yet: no second command
  lib.SetSwitch(0, 16, 0);
  // A colour is three lamp writes; only the complete one is sent.
  lib.SetSwitch(1, kLampRed, 0);
  lib.SetSwitch(1, kLampYellow, 0);
  lib.SetSwitch(1, kLampGreen, 1);
  EXPECT_EQ(Sets(), (std::vector<std::string>{"toggra/far/hidrelay:B%2F1:1/set ON",
                                              "toggra/far/hidrelay:B%2F1:1/set OFF",
                                              "toggra/far/usbhub:9:1/set green"}));
  remote.OnMessage({"toggra/far/hidrelay:B%2F1:1/state", "ON", true});
  EXPECT_EQ(lib.GetSwitch(0, 16), 1);
  lib.SetSwitch(0, 16, 1);
  EXPECT_EQ(net.published.size(), 3u);
}

#endif  // TOGGRA_TEST_MQTT_BACKEND

}  // namespace
}  // namespace toggra::test
