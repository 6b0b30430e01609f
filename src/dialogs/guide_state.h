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
    bool has_models;   // the catalogue holds models
    bool public_list;  // no update server: the catalogue is the public models' list
    bool models_ready;
    bool staged;  // update_staged
    int groups, complete_groups, program_rows, pending_programs;
    // Without a manifest: the models the program folder holds (local_shown) and how many are whole.
    int local_rows, local_complete;
    bool translation_ready;  // a translation model is whole (and enabled)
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

// The summary card's first line and pill, the second line when no download runs, and the
// footer's line when no notice, restart or punctuation hint takes its place. Without a manifest
// they speak of what is on disk, and never call anything ready that is not.
struct GuideSummaryTexts {
    char title[96];
    char pill[48];
    bool pill_good;  // the pill in the good colour, else accent (with a manifest) or warning
    char detail[320];
    char footer[160];
};
void guide_summary_texts(const GuideSnapshot& s, GuideSummaryTexts* out);
