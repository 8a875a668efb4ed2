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
                      UrlCase{"mqtt://", false, "", 0, false, ""}),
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
  EXPECT_EQ(ChannelTopicId(0x28, 0x1f, 0x1a2b), "28-1f-00001a2b");
  int k, v, s;
  ASSERT_TRUE(ParseChannelTopicId("37-05-ffffffff", &k, &v, &s));
  EXPECT_EQ(ChannelTopicId(k, v, s), "37-05-ffffffff");
  EXPECT_FALSE(ParseChannelTopicId("37-05-FFFFFFFF", &k, &v, &s));
  EXPECT_FALSE(ParseChannelTopicId("37-05-fffffff", &k, &v, &s));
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
  const auto configs = DiscoveryConfigs("homeassistant", "toggra/box", {"08-05-0000200b", "Ampel", true, 8, 5, 8203});
  ASSERT_EQ(configs.size(), 3u);
  EXPECT_EQ(configs[0].topic, "homeassistant/select/toggra_box/08-05-0000200b/config");
  EXPECT_NE(configs[0].payload.find("\"options\":[\"red\",\"yellow\",\"green\",\"dark\"]"), std::string::npos);
}

#ifdef TOGGRA_TEST_MQTT_BACKEND
// The back-end, with the retained messages of a remote bridge.
class RemoteColumns : public ::testing::Test {
 protected:
  FakeTransport net;
  std::unique_ptr<CMqttDriver> owned = std::make_unique<CMqttDriver>(MqttConfig{}, "toggra/far", &net);
  CMqttDriver& remote = *owned;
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
  Retained("28-1f-00001a2b", "switch", "ON");
  Retained("0a-1f-00001a2b", "switch", "OFF");  // channel 3; channel 2 not published
  Retained("08-05-0000200b", "traffic_light", "yellow");
  remote.OnMessage({"toggra/far/08-09-00000001/state", "", true});  // emptied: no device
  ASSERT_EQ(lib.OpenArvendal(), 2);
  EXPECT_EQ(lib.GetUSBType(0), kTypeMultiSwitch);
  EXPECT_EQ(lib.GetSerialNumber(0), 0x1a2b);
  int n = 0, button = 0;
  ASSERT_TRUE(lib.GetSwitchConfig(0, &n, &button));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(lib.GetSwitch(0, 16), 1);
  EXPECT_EQ(lib.GetSwitch(0, 17), -1);
  unsigned long mask = 0, value = 0;
  EXPECT_GE(lib.GetMultiSwitch(0, &mask, &value, 0), 0);
  EXPECT_EQ(value, 1ul);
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
  Retained("08-0c-00001b64", "switch", "OFF");
  Retained("08-05-0000200b", "traffic_light", "red");
  ASSERT_EQ(lib.OpenArvendal(), 2);
  lib.SetSwitch(0, 16, 0);  // the start-up re-send of the state it has
  lib.SetSwitch(0, 16, 1);
  lib.SetSwitch(0, 16, 1);  // not answered yet: no second command
  lib.SetSwitch(0, 16, 0);
  // A colour is three lamp writes; only the complete one is sent.
  lib.SetSwitch(1, kLampRed, 0);
  lib.SetSwitch(1, kLampYellow, 0);
  lib.SetSwitch(1, kLampGreen, 1);
  EXPECT_EQ(Sets(), (std::vector<std::string>{"toggra/far/08-0c-00001b64/set ON",
                                              "toggra/far/08-0c-00001b64/set OFF",
                                              "toggra/far/08-05-0000200b/set green"}));
  remote.OnMessage({"toggra/far/08-0c-00001b64/state", "ON", true});
  EXPECT_EQ(lib.GetSwitch(0, 16), 1);
  lib.SetSwitch(0, 16, 1);
  EXPECT_EQ(net.published.size(), 3u);
}

#endif  // TOGGRA_TEST_MQTT_BACKEND

}  // namespace
}  // namespace toggra::test
