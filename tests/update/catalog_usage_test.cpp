// Disk usage and names of installed models: folder scans with their newest date, a catalogue
// group's files counted once, the group names, and the local models' files, sizes and versions.
#include "update/catalog_usage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"
#include "update/catalog.h"
#include "update/catalog_local.h"

namespace {
namespace fs = std::filesystem;

// Writes `bytes` bytes at `path` (folders made) dated noon of the local day.
void put(const std::string& path, size_t bytes, int year, int month, int day) {
    // The folders must exist before the write, and the date is set after it, because writing the
    // bytes would stamp the file with the present time again.
    fs::create_directories(fs::path(path).parent_path());
    write_file(path, std::string(bytes, 'x'));
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0, so 5 March 2024 becomes 124, 2, 5. A
    // tm_isdst of -1 lets mktime work out daylight saving for that day, and noon keeps the date
    // clear of midnight if the hour shifts.
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day, tm.tm_hour = 12, tm.tm_isdst = -1;
    auto when = std::chrono::system_clock::from_time_t(mktime(&tm));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

// Appends one item to the shared catalogue and returns its slot in the state's array, so a test
// can change the item later or subtract the array's start to get its index. Call reset() first,
// since items go after whatever the state already holds.
ResourceItem* add_item(const char* path, const char* group, const char* kind = "model") {
    UpdateState* s = update_state();
    ResourceItem* item = &s->items[s->item_count];
    *item = ResourceItem{};
    snprintf(item->path, sizeof item->path, "%s", path);
    snprintf(item->group, sizeof item->group, "%s", group);
    snprintf(item->kind, sizeof item->kind, "%s", kind);
    snprintf(item->label, sizeof item->label, "label of %s", path);
    snprintf(item->platform, sizeof item->platform, "any");
    item->applicable = 1;
    item->status = kItemUnchecked;
    // Raised last, so the count takes in the slot only once its fields are filled.
    s->item_count = s->item_count + 1;
    return item;
}

// Gives a test a fresh update state whose program folder is its own temporary one; the items'
// relative paths, such as models/zh/tokens.txt, are then found below it.
void reset(const std::string& root) {
    update_init(nullptr);
    snprintf(update_state()->program_dir, sizeof update_state()->program_dir, "%s", root.c_str());
}

// A program folder and a current folder of their own: the local models are looked for in the
// first, then in the second.
class LocalModels : public ::testing::Test {
protected:
    void SetUp() override {
        plat_set_program_dir(program.path().c_str());
        // Saved before the move, because the current folder belongs to the whole process and later
        // tests would inherit the change.
        old_ = fs::current_path();
        fs::current_path(current.path());
    }
    void TearDown() override {
        // Runs while both TempDir members still exist, so the process has left the temporary
        // folder before they are destroyed.
        fs::current_path(old_);
        plat_set_program_dir(nullptr);
    }
    TempDir program, current;

private:
    fs::path old_;
};

TEST(ScanTree, BytesAndNewestDateBelowAPath) {
    TempDir dir;
    put(dir.file("a/one.bin"), 1000, 2024, 3, 5);
    put(dir.file("a/b/two.bin"), 24, 2025, 11, 30);
    std::string deep = dir.file("a");
    // With "a" at depth 0, the last "d" folder sits at kScanMaxDepth and the file in it one level
    // deeper. Its 7 bytes and its 2026 date must therefore be missing from the result for "a":
    // 1000 + 24 = 1024 bytes, newest 20251130.
    for (int i = 0; i < kScanMaxDepth; ++i) deep += "/d";
    put(deep + "/too-deep.bin", 7, 2026, 1, 1);
    struct Case {
        std::string path;
        uint64_t bytes;
        // Year, month and day as one number, 2025 * 10000 + 11 * 100 + 30 = 20251130, so a later
        // day compares greater; -1 means no file was found.
        int date;
    } cases[] = {
        {dir.file("a"), 1024, 20251130},
        {dir.file("a/one.bin"), 1000, 20240305},
        {dir.file("missing"), 0, -1},
    };
    for (const Case& c : cases) {
        DiskUsage usage = kDiskUsageNone;
        scan_tree(c.path.c_str(), 0, &usage);
        EXPECT_EQ(usage.bytes, c.bytes) << c.path;
        EXPECT_EQ(usage.date, c.date) << c.path;
    }
    DiskUsage usage = kDiskUsageNone;
    // The same file gave 20240305 when scanned from depth 0; starting past the limit leaves the
    // usage at none.
    scan_tree(dir.file("a/one.bin").c_str(), kScanMaxDepth + 1, &usage);
    EXPECT_EQ(usage.date, -1);
}

TEST(ModelGroupUsage, EachFileOfTheGroupOnce) {
    TempDir root;
    reset(root.path());
    put(root.file("models/zh/encoder.onnx"), 3000, 2024, 1, 2);
    put(root.file("models/zh/tokens.txt"), 100, 2024, 6, 7);
    put(root.file("models/en/encoder.onnx"), 5000, 2026, 1, 1);
    ResourceItem* zh = add_item("models/zh/encoder.onnx", "asr_zh");
    add_item("models/zh/tokens.txt", "asr_zh");
    add_item("models/zh/tokens.txt", "asr_zh");  // the same file twice
    add_item("models/zh/missing.onnx", "asr_zh");
    add_item("models/en/encoder.onnx", "asr_en");
    // Shares its file with the asr_en item but has no group, so its usage is that of its own path.
    ResourceItem* alone = add_item("models/en/encoder.onnx", "");
    // Has the same empty group as the item above. Were empty groups matched like named ones, this
    // one would report 5000 bytes instead of 0.
    ResourceItem* nothing = add_item("models/none.onnx", "");
    struct Case {
        const ResourceItem* item;
        uint64_t bytes;
        int date;
    } cases[] = {{zh, 3100, 20240607}, {alone, 5000, 20260101}, {nothing, 0, -1}};
    for (const Case& c : cases) {
        DiskUsage usage = model_group_usage(c.item);
        EXPECT_EQ(usage.bytes, c.bytes) << c.item->path;
        EXPECT_EQ(usage.date, c.date) << c.item->path;
    }
    // The separate date fields must agree with the combined 20240607 checked above.
    DiskUsage usage = model_group_usage(zh);
    EXPECT_EQ(usage.year, 2024);
    EXPECT_EQ(usage.month, 6);
    EXPECT_EQ(usage.day, 7);
}

// Models without a group are a group each in the catalogue's lists, but count as one where the
// installed groups are walked (the groups' strings alone are compared there).
TEST(ModelGroups, ItemsWithoutAGroupStandAlone) {
    TempDir root;
    reset(root.path());
    const char* paths[] = {"models/zh/a.onnx", "models/b.onnx", "models/c.onnx", "models/zh/d.onnx",
                           "models/mt/e.onnx"};
    for (const char* p : paths) put(root.file(p), 2000, 2025, 1, 1);
    ResourceItem* a = add_item(paths[0], "asr_zh");
    ResourceItem* b = add_item(paths[1], "");
    ResourceItem* c = add_item(paths[2], "");
    add_item(paths[3], "asr_zh");
    ResourceItem* e = add_item(paths[4], "mt_zh_en");
    add_item("bin/linux/lib.so", "", "runtime");  // not a model: in no group at all
    // The four are asr_zh, the two ungrouped models and mt_zh_en. The second asr_zh item comes
    // after the ungrouped ones, so members of a group need not be neighbours.
    ASSERT_EQ(model_group_count(), 4);
    const ResourceItem* firsts[] = {a, b, c, e};
    const int counts[] = {2, 1, 1, 1};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(model_group_first(n), firsts[n]) << n;
        EXPECT_EQ(group_item_count(n), counts[n]) << n;
    }
    EXPECT_EQ(model_group_first(4), nullptr);
    UpdateState* s = update_state();
    // Catalogue indexes of each installed group's first item: 0, 1 and 4, then -1 past the end.
    // Index 2 is absent because its empty group equals that of index 1.
    const int installed[] = {(int)(a - s->items), (int)(b - s->items), (int)(e - s->items), -1};
    for (int n = 0; n < 4; ++n) EXPECT_EQ(installed_group_at(n), installed[n]) << n;
}

TEST(ModelGroupName, KnownGroupsElseTheLabel) {
    struct Case {
        const char* group;
        const char* name;
    } cases[] = {
        {"asr_zh", "中文识别 zh-14M"},     {"asr_en", "英文识别 en-20M"},
        {"asr_bilingual", "中英双语识别"}, {"mt_zh_en", "翻译 中→英"},
        {"mt_en_zh", "翻译 英→中"},        {"punct", "标点 中英 CT-Transformer"},
        {"asr_fr", "label of x"},          {"", "label of x"},
    };
    for (const Case& c : cases) {
        // Never added to the catalogue: the name comes from the item's own group and label. An
        // unknown or empty group falls back to the label.
        ResourceItem item{};
        snprintf(item.group, sizeof item.group, "%s", c.group);
        snprintf(item.label, sizeof item.label, "label of x");
        EXPECT_STREQ(model_group_name(&item), c.name) << c.group;
    }
}

TEST(CatalogueAnyNeeded, SomeApplicableItemNeeded) {
    TempDir root;
    reset(root.path());
    update_state()->statuses_final = 1;
    EXPECT_FALSE(catalogue_any_needed());
    item_set_status(add_item("a", "", "data"), kItemCurrent);
    ResourceItem* other = add_item("b", "", "data");
    item_set_status(other, kItemNeeded);
    other->applicable = 0;  // another platform's file
    EXPECT_FALSE(catalogue_any_needed());
    // A runtime item is enough, so the answer is not limited to models.
    item_set_status(add_item("c", "", "runtime"), kItemNeeded);
    EXPECT_TRUE(catalogue_any_needed());
}

TEST_F(LocalModels, FilesSizeDateAndVersion) {
    const LocalModelSpec& mt = kLocalModels[2];
    std::string in_program = program.file(mt.dir) + "/", in_current = current.file(mt.dir) + "/";
    int day = 1;
    // The files get successive days from 1 April 2025, so the marker dated 9 September below is
    // newer than each of them.
    for (int i = 0; i < mt.file_count; ++i) put(in_program + mt.files[i].local, 2000, 2025, 4, day++);
    char version[64];
    local_model_version(2, version);
    EXPECT_STREQ(version, "本地");                               // no marker anywhere
    put(in_program + "onnx/decoder.onnx.tqver", 4, 2025, 9, 9);  // newer than every file
    char files[kLocalModelFilesMax][kPathCap];
    ASSERT_EQ(local_model_files(2, files, kLocalModelFilesMax), mt.file_count);
    EXPECT_EQ(std::string(files[0]), in_program + "config.json");
    // No file of this row was written in either folder, so none is listed.
    EXPECT_EQ(local_model_files(3, files, kLocalModelFilesMax), 0);
    DiskUsage usage = local_model_usage(2);
    EXPECT_EQ(usage.bytes, 2000u * mt.file_count);  // the marker is not counted
    // The marker adds no bytes, yet its date counts as the newest.
    EXPECT_EQ(usage.date, 20250909);

    // Markers stay on disk from step to step, so each step shows which one wins over those before
    // it. Only the first line is the version: "2.0\r\n" reads as "2.0".
    struct Step {
        std::string marker;  // written before the step
        const char* text;
        const char* version;
    } steps[] = {
        {"", nullptr, "xxxx"},  // the last file's marker
        {in_program + "config.json.tqver", "2.0\r\n", "2.0"},
        {in_program + "source.spm.tqver", "1.5", "2.0"},     // file markers in the row's order
        {in_current + ".tqver", "3.1\nsecond line", "3.1"},  // the folder's marker before them
        {in_program + ".tqver", "4.0", "4.0"},               // in the program folder first
    };
    for (const Step& s : steps) {
        // The first step writes nothing and reads the decoder marker from above, whose four 'x'
        // bytes are the expected "xxxx".
        if (!s.marker.empty()) {
            // The model's folder below the current folder does not exist until the step that puts
            // a marker there.
            fs::create_directories(fs::path(s.marker).parent_path());
            write_file(s.marker, s.text);
        }
        local_model_version(2, version);
        EXPECT_STREQ(version, s.version) << s.marker;
    }
}

}  // namespace
