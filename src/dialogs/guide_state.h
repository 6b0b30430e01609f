// What the guide's drawing and actions read from the updater, taken once per draw or action.
#pragma once
#include <cstdint>

struct ResourceItem;

constexpr int kGuideProgramRowCap = 24;

// A program or runtime row's state, first match of the table in guide_program_row.
enum GuideProgramState {
    kProgramDownloading,  // "下载中"
    kProgramStaged,       // "待重启生效"
    kProgramMissing,      // "缺失" + "下载"
    kProgramUpdatable,    // "可更新" + "更新"
    kProgramReady,        // "已就绪"
};

struct GuideGroupRow {
    ResourceItem* first;
    int items, present, needed;
    uint64_t size;
    bool size_approximate;  // `size` holds rounded figures or misses a file's size
    bool enabled, complete, downloading;
};

struct GuideSnapshot {
    int phase;
    bool stopped, busy;
    bool checking;     // a check runs (phase 1, not stopped)
    bool downloading;  // a download job runs (phase 3, not stopped)
    float progress;
    uint64_t bytes_now, bytes_total;
    bool has_models;  // the catalogue holds models
    bool models_ready;
    bool staged;  // update_staged
    int groups, complete_groups, program_rows, pending_programs;
    char status[192];
};

void guide_snapshot(GuideSnapshot* s);
// Model group n (0 <= n < groups).
GuideGroupRow guide_group_row(const GuideSnapshot& s, int n);
GuideProgramState guide_program_state(const GuideSnapshot& s, ResourceItem* item);
// Bytes the running job still has to fetch (0 when unknown).
uint64_t guide_remaining(const GuideSnapshot& s);

// The texts of a catalogue item the guide shows, copied under the update lock.
struct GuideItemTexts {
    char label[128];
    char version[64];
    char path[256];
    char kind[16];
    const char* category;  // model_category of a model item, else "other"
    uint64_t size;
};
void guide_item_texts(const ResourceItem* item, GuideItemTexts* out);
