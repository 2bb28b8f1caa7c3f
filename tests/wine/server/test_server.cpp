/*
 * Reads a control file of deliberate faults and acts them out in front of the model engine.
 * ReadSwitches turns the text into Switches, and CreateApplication copies them into one
 * SharedState and wraps the model's application object. Objects returned from a call are wrapped
 * with the same state, so a failing identifier fails at whatever depth it is invoked. The switches
 * for refused creation and for the COM mode are only parsed here; CreateApplication does not look
 * at them.
 */
#include "server/test_server.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "engine/dispids.h"
#include "engine/dump/dump_reader.h"
#include "engine/model/model_engine.h"

namespace oskaran::testserver {

namespace {

std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

struct SharedState {
  Switches switches;
  // Counts down from canCloseFalseRounds as CanClose is called, while the switches themselves stay
  // as read.
  int falseRoundsLeft = 0;
};

// Forwards to the model engine's object, failing where the switches say,
// and wraps every object that it hands out the same way.
class SwitchedObject final : public engine::Object {
 public:
  SwitchedObject(engine::Handle inner, std::shared_ptr<SharedState> state, bool application)
      : inner_(std::move(inner)), state_(std::move(state)), application_(application) {}

  engine::Value Invoke(engine::DispId id, engine::CallKind kind, std::span<const engine::Arg> args) override {
    const auto& failing = state_->switches.failingDispIds;
    // Tested before anything else, so the inner object never sees the call and fail-dispid wins
    // over both canclose switches when it names CanClose.
    if (std::find(failing.begin(), failing.end(), id) != failing.end())
      throw engine::Error(engine::ErrorKind::kOperationFailed,
                          "test server: operation " + std::to_string(id) + " fails on purpose");
    // Only the application wrapper answers CanClose itself. With canclose-false=2, the first two
    // calls return false and the third reaches the model.
    if (application_ && id == engine::dispid::kCanClose) {
      if (state_->switches.failCanClose)
        throw engine::Error(engine::ErrorKind::kOperationFailed, "test server: CanClose fails on purpose");
      if (state_->falseRoundsLeft > 0) {
        --state_->falseRoundsLeft;
        return engine::Value::OfBoolean(false);
      }
    }
    engine::Value result = inner_.Invoke(id, kind, args);
    if (result.type == engine::Value::Type::Object)
      result.object = engine::Handle::Adopt(new SwitchedObject(std::move(result.object), state_, false));
    return result;
  }

 private:
  ~SwitchedObject() override = default;

  engine::Handle inner_;
  std::shared_ptr<SharedState> state_;
  bool application_;
};

}  // namespace

Switches ReadSwitches(const std::string& path) {
  Switches switches;
  std::ifstream in(path);
  if (!in) return switches;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto equals = line.find('=');
    const std::string key = Trim(line.substr(0, equals));
    // A line without '=' is all key with an empty value. A known key such as create with another
    // value matches no branch and ends in the error below.
    const std::string value = equals == std::string::npos ? std::string() : Trim(line.substr(equals + 1));
    if (key == "create" && value == "refuse") {
      switches.refuseCreation = true;
    } else if (key == "canclose-false") {
      switches.canCloseFalseRounds = std::stoi(value);
    } else if (key == "canclose" && value == "fail") {
      switches.failCanClose = true;
    } else if (key == "fail-dispid") {
      switches.failingDispIds.push_back(std::stoi(value));
    } else if (key == "coinit" && value == "changed-mode") {
      switches.comInitChangedMode = true;
    } else {
      throw std::runtime_error(path + ": unknown switch \"" + line + "\"");
    }
  }
  return switches;
}

engine::Handle CreateApplication(const Switches& switches) {
  auto state = std::make_shared<SharedState>();
  state->switches = switches;
  state->falseRoundsLeft = switches.canCloseFalseRounds;
  engine::Handle application = model::CreateApplication(
      [](const std::string& path) {
        platform::System system;
        return dump::LoadReportDump(system, path);
      });
  return engine::Handle::Adopt(new SwitchedObject(std::move(application), std::move(state), true));
}

}  // namespace oskaran::testserver
