// The dialogs' shared pieces: size and speed texts, hit rectangles, notices.
#include <gtest/gtest.h>

#include <cstring>

#include "dialogs/dialog_ui.h"

namespace {

// Bytes are whole, KB and MB have one decimal, GB two. The unit is chosen before rounding, so one
// byte short of 1 MB prints as "1024.0 KB".
TEST(DialogFormat, SizesByUnit) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {0x3FFFFFFFull, "1024.0 MB"},
        {0x40000000ull, "1.00 GB"},
        {76ull << 20, "76.0 MB"},
    };
    for (const Case& c : cases) {
        char out[32];
        format_size(c.bytes, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.bytes;
    }
}

// Below 1024 bytes a second no speed is shown, and with nothing remaining the time is left out. 10
// GB at 1 MB/s is 10240 seconds, or 2:50:40; a third of a second gives the closing text instead of
// a time.
TEST(DialogFormat, SpeedAndTimeLeft) {
    struct Case {
        float speed;
        uint64_t remaining;
        const char* text;
    } cases[] = {
        {500, 1000, "计算中…"},
        {1023.9f, 0, "计算中…"},
        {2048, 0, "2 KB/s"},
        {1048576, 10ull << 30, "1.0 MB/s · 剩 2:50:40"},
        {3 * 1048576.0f, 10ull << 30, "3.0 MB/s · 剩 56:53"},
        {3 * 1048576.0f, 1 << 20, "3.0 MB/s · 马上完成"},
        {4096, 4096 * 61, "4 KB/s · 剩 1:01"},
    };
    for (const Case& c : cases) {
        char out[64];
        format_speed(c.speed, c.remaining, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.speed << " " << c.remaining;
    }
}

bool only_even(int id) { return id % 2 == 0; }

TEST(DialogHits, FirstHolderWinsAndCapacityHolds) {
    DialogHit items[3];
    int32_t count = 0;
    // Holds a pointer to count, so adding and clearing change the local variable that the lookups
    // below pass.
    DialogHits hits{items, &count, 3};
    // Position, then width and height: this one spans 10 to 30 and the next 10 to 50, so they
    // overlap.
    dialog_hit_add(hits, 1, 10, 10, 20, 20);
    dialog_hit_add(hits, 2, 10, 10, 40, 40);
    dialog_hit_add(hits, 3, 100, 100, 5, 5);
    dialog_hit_add(hits, 4, 0, 0, 500, 500);  // beyond the capacity
    EXPECT_EQ(count, 3);
    EXPECT_EQ(dialog_hit_at(items, count, 30, 30), 1);  // edges included
    EXPECT_EQ(dialog_hit_at(items, count, 30.5f, 30), 2);
    // The filter passes over item 1, and the search goes on to item 2 beneath it.
    EXPECT_EQ(dialog_hit_at(items, count, 30, 30, only_even), 2);
    // Only the dropped item 4 would have covered this point.
    EXPECT_EQ(dialog_hit_at(items, count, 99, 99), -1);
    dialog_hits_clear(hits);
    EXPECT_EQ(dialog_hit_at(items, count, 30, 30), -1);
}

TEST(DialogNotice, CutAtAWholeCharacter) {
    char notice[8];
    int32_t ticks = 0;
    dialog_notice(notice, sizeof notice, &ticks, 120, "音源：系统声");
    EXPECT_STREQ(notice, "音源");  // 7 bytes hold two characters of three bytes, not a third's start
    EXPECT_EQ(ticks, 120);
}

}  // namespace
