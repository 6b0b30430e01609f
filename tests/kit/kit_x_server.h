// One private X server for the kit's tests that need a display. GTK stays bound to the first
// display it opens, so the server is started before the first test and outlives every test of
// the program.
#pragma once
#include <gtest/gtest.h>

#include "support/x_session.h"

class KitXServer : public ::testing::Environment {
public:
    void SetUp() override { x = new XSession; }
    void TearDown() override { delete x; }
    XSession* x = nullptr;
};

inline KitXServer* const g_kit_x = static_cast<KitXServer*>(::testing::AddGlobalTestEnvironment(new KitXServer));
