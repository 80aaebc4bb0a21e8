// A desk owner with scripted dialogs and a fixed clock, installed for a test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "desk/services/deskapp.h"
#include "desk/services/fakes.h"

namespace corv::desk::test {

class DeskTest : public ::testing::Test {
 protected:
  DeskTest() {
    owner.setDialogs(dialogs);
    owner.setClock(clock);
  }
  // Message boxes shown, in order.
  std::vector<std::string> messages() const { return dialogs->texts("messageBox"); }

  DeskApp owner;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  ScopedDeskApp scope{owner};
};

}  // namespace corv::desk::test
