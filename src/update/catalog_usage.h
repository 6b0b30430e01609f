// What installed models take on disk and what they are called: bytes and newest dates of model
// files and folders, the display names of model groups, and the files, sizes and versions of the
// built-in local models. File-system reads only; nothing is hashed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "update/update_state.h"

// Bytes of the files seen and the newest last-write date among them, in local time.
struct DiskUsage {
    uint64_t bytes;
    int year, month, day;
    int date;  // year * 10000 + month * 100 + day; -1 while no file was seen
};
constexpr DiskUsage kDiskUsageNone{0, 0, 0, 0, -1};
// Folders deeper than this below the starting path are not entered.
constexpr int kScanMaxDepth = 16;

// Adds the files at `path` (a file, or a folder and everything below it) to `usage`. A path that
// cannot be read, or whose date cannot be told, adds nothing.
void scan_tree(const char* path, int depth, DiskUsage* usage);

// The local files of every model item in the item's group (the item alone when its group is
// empty), each counted once.
DiskUsage model_group_usage(const ResourceItem* item);

// True when some applicable item of the catalogue is needed (statuses not yet known are evaluated).
bool catalogue_any_needed();

// The name shown for the item's model group: the known groups have names of their own, any other
// shows the item's label.
const char* model_group_name(const ResourceItem* item);
// The text of a known model group's name ("asr_zh", ...), else kUiNone.
UiText model_group_text(const char* group);
// The item's name in `lang`: in Chinese its label as the catalogue gives it; in English the name
// of its known model group, else the label.
const char* item_label_in(int lang, const ResourceItem* item);

// Paths of the files of local model row 0..3 that are found (never the same path twice, compared
// ignoring case); returns their number.
constexpr int kLocalModelFilesMax = 36;
int local_model_files(int row, char (*out)[kPathCap], int cap);

// Bytes of the row's files; the date is the newest of those files and their ".tqver" markers.
DiskUsage local_model_usage(int row);
// The version shown for a local row: the model folder's marker under the program directory, then
// relative to the current folder, then the markers of its files in order, else "本地".
void local_model_version(int row, char out[64]);
