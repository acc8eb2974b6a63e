// The token and the elevated retry, as a test chooses them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/core/elevated_retry.h"

namespace zelvane::testing {

// A token of the test's choosing, and a retry that records what it was given.
struct FakeElevation final : Elevation {
  TokenElevation token = TokenElevation::Full;
  Text programPath = u"C:\\Kit\\Tool.exe";
  ElevatedRun retry{.start = ElevatedRun::Start::Ran, .exitCode = 0};
  std::vector<Text> retries;  // the parameters of each
  std::vector<std::string>* events = nullptr;
  std::function<void()> whileWaiting = [] {};
  std::optional<bool> elevated;                // nothing: elevated when the token is a full one
  std::vector<std::int32_t> elevationQueries;  // the major version of each
  TokenElevation ProcessToken() override { return token; }
  bool ProcessIsElevated(std::int32_t osMajorVersion) override {
    elevationQueries.push_back(osMajorVersion);
    return elevated.value_or(token == TokenElevation::Full);
  }
  Text ProgramPath() override { return programPath; }
  ElevatedRun RunElevatedAndWait(TextView parameters, const PumpMessagesFunction&) override {
    if (events) events->push_back("retry");
    retries.emplace_back(parameters);
    whileWaiting();
    return retry;
  }
};

}  // namespace zelvane::testing
