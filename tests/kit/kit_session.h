// The desktop the kit's window tests run on, whichever system draws the windows: on Linux a
// private X server with its window manager, started before the first test (GTK stays bound to
// the first display it opens); under Wine the X server Wine was started on, which Wine's windows
// share with the tools the tests drive them with (xdotool, import).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "support/x_session.h"

enum KitSessionState { kKitSessionReady = 0, kKitSessionMissing, kKitSessionFailed };

// Whether windows can be shown; `why` says why not. Missing: no desktop was given to the test
// program (Wine started without an X server); failed: the session that the tests start did not come up.
KitSessionState kit_session_check(std::string* why);
// For failure messages: the window tree, and what the servers logged.
std::string kit_session_state();
// Runs a shell command on the desktop's system (where xdotool and import live); its exit status,
// with its standard output in *out when given; -1 when it cannot run.
int kit_session_run(const std::string& cmd, std::string* out = nullptr);
// A path of this program's files as the commands of kit_session_run name it.
std::string kit_session_path(const std::string& path);

// Ends the test unless windows can be shown: a failure when the session should have come up, a
// skip when the test program was given none.
#define KIT_SESSION_OR_RETURN()                                 \
    do {                                                        \
        std::string why_;                                       \
        KitSessionState state_ = kit_session_check(&why_);      \
        if (state_ == kKitSessionMissing) GTEST_SKIP() << why_; \
        ASSERT_EQ(state_, kKitSessionReady) << why_;            \
        ASSERT_TRUE(wait_until([] { return kit_init(); }, 10)); \
    } while (0)
