// The kit's test desktop on Linux: a private X server with openbox, started before the first
// test and stopped after the last.
#include "kit/kit.h"
#include "kit_session.h"

namespace {

class KitXServer : public ::testing::Environment {
public:
    void SetUp() override { x = new XSession; }
    void TearDown() override { delete x; }
    XSession* x = nullptr;
};

KitXServer* const g_kit_x = static_cast<KitXServer*>(::testing::AddGlobalTestEnvironment(new KitXServer));

}  // namespace

KitSessionState kit_session_check(std::string* why) {
    if (g_kit_x->x && g_kit_x->x->ready()) return kKitSessionReady;
    if (why) *why = g_kit_x->x ? g_kit_x->x->error() : "no X server";
    return kKitSessionFailed;
}

std::string kit_session_state() { return g_kit_x->x ? g_kit_x->x->state() : ""; }

int kit_session_run(const std::string& cmd, std::string* out) { return run_command(cmd, out); }

std::string kit_session_path(const std::string& path) { return path; }
