// Questions about the catalogue and the install state of its files. Items that do not apply to
// this platform are invisible to every query; n counts from 0 and an out-of-range n answers
// null, false or -1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "update/update_state.h"

// Evaluates an item's status on disk: current (size and digest match), else staged (a matching
// copy waits in the staging folder), else needed.
int resource_evaluate(const ResourceItem* item);
bool resource_present(const ResourceItem* item);
bool resource_staged(const ResourceItem* item);
bool resource_needs_download(ResourceItem* item);
bool staging_marker_exists();
bool update_staged();
bool program_update_pending();
// Where the item's bytes may land (ManifestLanding), decided by its path (manifest_classify) with
// the program's name as the catalogue knows it.
int item_landing(const ResourceItem* item);
// The program file or a runtime library, whatever kind the item declares: files the program runs
// or loads, staged and never installed without a digest.
bool is_program_item(const ResourceItem* item);

bool catalogue_has_models();
ResourceItem* model_item_at(int n);
int model_ordinal_of(int index);
const char* model_category(int n);
bool model_enabled(int n);
int model_group_count();
ResourceItem* model_group_first(int n);
int group_item_count(int n);
int group_present_count(int n);
int group_needed_count(int n);
// Sum of the manifest sizes of group n's files.
uint64_t group_size(int n);
// The size the guide shows for group n: per file the manifest's size, else the size on disk of a
// file that passed its checks, else the publisher's rounded figure. `approximate` says whether any
// file was counted by its rounded figure or not at all.
uint64_t group_size_shown(int n, bool* approximate);
int installed_group_at(int n);
ResourceItem* program_item_at(int n);

bool job_matches(const ResourceItem* item, int selection);
int count_job_items(int selection);

// Catalogue branch of the start-up test: some present, enabled recognition file that is not needed.
bool catalogue_models_ready();

// SHA-256 of a file as 64 lower-case hex digits; false when it cannot be read.
bool file_sha256(const char* path, char out[65]);
// Digest texts equal ignoring case, character by character and ending together.
bool digest_matches(const char* expected, const char* actual);
