// The capture front: backend registry, the four source slots with their pump threads, and the
// mixing read that the one consumer (recognition worker or main tick) calls.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "audio/audio.h"
#include "audio/audio_backends.h"
#include "audio/audio_ring.h"
#include "base/app_log.h"
#include "base/text_utf8.h"
#include "platform/platform.h"

std::atomic<float> audio_level_db{-96.0f};
std::atomic<uint32_t> audio_overflow_samples{0};
std::atomic<bool> audio_relaxed{false};
std::atomic<int> audio_app_standing_in{0};

namespace {

constexpr float kLevelFloorDb = -96.0f;
constexpr uint32_t kPumpReadLimitMs = 100;
constexpr uint32_t kPumpRelaxedLimitMs = 250;  // relaxed sources deliver up to 100 ms at once
constexpr uint32_t kPumpRetryMs = 5;
// A source delivers at least once per read time limit (a backend with nothing fills zeros at
// its limit); one quiet for twice that, which allows for a late pump, has stopped and is silent.
constexpr double kSourceStallS = 2 * kPumpReadLimitMs / 1000.0;

struct AudioSourceSlot {
    const AudioBackend* backend;
    void* instance;
    AudioLanes lanes;  // one ring, or one per stream for a backend with read_lanes
    std::atomic<int> stop_requested;
    std::atomic<int> failing;  // written by the pump: 1 while its reads fail
    PlatThread* pump;
    char name[32];
    int active;
    // Consumer side, under g_consumer_lock: each lane's write index when last looked at and when
    // it last grew, so that a stream that stopped delivering does not hold the mix back.
    uint32_t seen_write[kAudioLanes];
    double grew_at[kAudioLanes];
};

const AudioBackend* g_backends[kAudioMaxBackends];
int g_backend_count = 0;
AudioSourceSlot g_slots[kAudioSlots];

// Guards the consumer side of the slots: `active`, the rings' read side and audio_level_db.
// audio_open and audio_close_all change `active` only while holding it, and every audio_read
// runs entirely inside it. Pump threads never take it: the rings stay lock-free for them.
std::mutex g_consumer_lock;

// Clears every field but `active`, which is already 0 here and changes only under the lock.
void slot_clear(AudioSourceSlot* slot) {
    slot->backend = nullptr;
    slot->instance = nullptr;
    slot->stop_requested.store(0, std::memory_order_relaxed);
    slot->failing.store(0, std::memory_order_relaxed);
    slot->pump = nullptr;
    slot->name[0] = 0;
    for (int i = 0; i < kAudioLanes; ++i) {
        slot->seen_write[i] = 0;
        slot->grew_at[i] = 0.0;
    }
}

void instance_close(AudioSourceSlot* slot) {
    if (slot->backend->close) slot->backend->close(&slot->instance);
}

// One read of the source into its lanes. A backend of several streams stores what arrived
// itself; one that found nothing owes the chunk of zeros that a one-stream backend fills at its
// limit.
int pump_read(AudioSourceSlot* slot, int16_t* work, uint32_t limit_ms, EngineError* err) {
    if (slot->backend->read_lanes) {
        int rc = slot->backend->read_lanes(slot->instance, &slot->lanes, limit_ms, err);
        if (rc != kErrNothingNew) return rc;
        audio_lanes_owe_silence(&slot->lanes, kAudioChunk);
        return kOk;
    }
    int rc = slot->backend->read(slot->instance, work, kAudioChunk, limit_ms, err);
    if (rc == kOk) audio_lanes_store(&slot->lanes, 0, work, kAudioChunk);
    return rc;
}

void pump_main(void* arg) {
    AudioSourceSlot* slot = (AudioSourceSlot*)arg;
    int16_t* work = (int16_t*)malloc(kAudioMaxRead * sizeof(int16_t));
    if (!work) return;
    while (!slot->stop_requested.load(std::memory_order_acquire)) {
        EngineError err = {};
        uint32_t limit_ms = audio_relaxed.load(std::memory_order_relaxed) ? kPumpRelaxedLimitMs : kPumpReadLimitMs;
        int rc = pump_read(slot, work, limit_ms, &err);
        slot->failing.store(rc == kOk ? 0 : 1, std::memory_order_relaxed);
        if (rc == kErrUnsupported) {
            break;  // ended for good; the instance stays open until audio_close_all
        } else if (rc != kOk) {
            plat_sleep_ms(kPumpRetryMs);
        }
    }
    if (slot->stop_requested.load(std::memory_order_acquire) && slot->instance) {
        if (slot->backend->stop) slot->backend->stop(slot->instance);
        instance_close(slot);
    }
    free(work);
}

// Level fall-off while reads yield nothing: none for the first 200 ms (a consumer polls faster
// than 20 ms chunks arrive, and those gaps must not pull the level down), then 60 dB per second
// by the clock, clamped at -96, so it falls monotonically, stops at the floor and never rises.
// No data race: the level is an atomic float whose read-modify-write here and in level_update,
// like the two times below, happens only under g_consumer_lock; other threads merely load it.
constexpr double kLevelGraceS = 0.2;
constexpr double kLevelFallDbPerS = 60.0;
double g_last_samples_at = 0.0;
double g_last_fall_at = 0.0;

void level_fall() {
    double now = plat_now_seconds();
    float level = audio_level_db.load(std::memory_order_relaxed);
    double from = g_last_samples_at + kLevelGraceS;
    if (g_last_fall_at > from) from = g_last_fall_at;
    if (level > kLevelFloorDb && now > from) {
        double next = level - kLevelFallDbPerS * (now - from);
        audio_level_db.store(next < kLevelFloorDb ? kLevelFloorDb : (float)next, std::memory_order_relaxed);
    }
    g_last_fall_at = now;
}

// Every captured sample passes through here: the squares are summed exactly in integers, with
// no chain of dependent floating-point adds (a square fits in 31 bits, a read's 1280 in 42).
void level_update(const int16_t* samples, uint32_t n) {
    int64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += (int32_t)samples[i] * samples[i];
    double rms = std::sqrt((double)sum / n) / 32768.0;
    double db = rms > 1e-7 ? 20.0 * std::log10(rms) : kLevelFloorDb;
    double level = 0.7 * audio_level_db.load(std::memory_order_relaxed) + 0.3 * db;
    audio_level_db.store((float)level, std::memory_order_relaxed);
    g_last_samples_at = plat_now_seconds();
}

// What a source can hand out now: the least that its lanes still delivering hold, UINT32_MAX when
// none holds anybody back (a lane quiet for longer than kSourceStallS counts as silent); then
// the silence it owes, if any, and *silent says so.
uint32_t source_ready(AudioSourceSlot* slot, double now, bool* silent) {
    uint32_t ready = UINT32_MAX;
    for (int i = 0; i < slot->lanes.count; ++i) {
        AudioRing* ring = &slot->lanes.rings[i];
        uint32_t written = ring->write_index.load(std::memory_order_acquire);
        if (written != slot->seen_write[i]) {
            slot->seen_write[i] = written;
            slot->grew_at[i] = now;
        }
        uint32_t available = audio_ring_available(ring);
        if (available == 0 && now - slot->grew_at[i] > kSourceStallS) continue;
        if (available < ready) ready = available;
    }
    *silent = false;
    if (ready == UINT32_MAX) {
        uint32_t owed = slot->lanes.silence.load(std::memory_order_acquire);
        if (owed > 0) {
            ready = owed;
            *silent = true;
        }
    }
    return ready;
}

// Hands out only what every stream still delivering has delivered; the rest stays in the rings
// for the next read. Otherwise what one stream has not delivered yet would become silence in the
// middle of the others' sound and stretch it. The one mixer of the program: sources of several
// streams hand them over in lanes instead of mixing them themselves.
uint32_t mix_into(int16_t* out, uint32_t count) {
    double now = plat_now_seconds();
    uint32_t result = UINT32_MAX;
    bool silent[kAudioSlots] = {};
    for (int k = 0; k < kAudioSlots; ++k) {
        if (!g_slots[k].active) continue;
        uint32_t ready = source_ready(&g_slots[k], now, &silent[k]);
        if (ready < result) result = ready;
    }
    if (result > count) result = result == UINT32_MAX ? 0 : count;
    int16_t part[kAudioMaxRead];
    for (int k = 0; k < kAudioSlots; ++k) {
        AudioSourceSlot& slot = g_slots[k];
        if (!slot.active) continue;
        if (silent[k]) {
            audio_lanes_take_silence(&slot.lanes, result);  // zeros add nothing to the mix
            continue;
        }
        for (int i = 0; i < slot.lanes.count; ++i) {
            uint32_t n = audio_ring_read(&slot.lanes.rings[i], part, result);  // a silent lane has none
            for (uint32_t j = 0; j < n; ++j) {
                int32_t s = out[j] + part[j];
                out[j] = (int16_t)(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
            }
        }
    }
    return result;
}

}  // namespace

void audio_register(const AudioBackend* backend) {
    if (backend && g_backend_count < kAudioMaxBackends) g_backends[g_backend_count++] = backend;
}

const AudioBackend* audio_find_backend(const char* name) {
    if (!name) return g_backend_count > 0 ? g_backends[0] : nullptr;
    for (int i = 0; i < g_backend_count; ++i)
        if (g_backends[i]->name && strcmp(g_backends[i]->name, name) == 0) return g_backends[i];
    return nullptr;
}

bool audio_open(const char* name, const char* app) {
    const AudioBackend* backend = audio_find_backend(name);
    app_log("[audio] 打开 %s%s%s", name ? name : "(null)", app ? " app=" : "", app ? app : "");
    if (!backend || !backend->open) return false;
    // Only audio_open and audio_close_all (both on the UI thread) write `active`, so this
    // thread may read it without the lock.
    AudioSourceSlot* slot = nullptr;
    for (AudioSourceSlot& s : g_slots)
        if (!s.active) {
            slot = &s;
            break;
        }
    if (!slot) return false;

    AudioOpenOptions options = {app ? 1 : 0, app, kAudioRate, 1, 20};
    EngineError err = {};
    slot->backend = backend;
    slot->instance = nullptr;
    slot->stop_requested.store(0, std::memory_order_relaxed);
    text_copy(slot->name, sizeof slot->name, backend->name ? backend->name : "?");
    int rc = backend->open(&slot->instance, &options, &err);
    if (rc != kOk || !slot->instance) {
        app_log("[audio] open rc inst=%p st=%d %s", slot->instance, err.code, err.message);
        slot_clear(slot);
        return false;
    }
    if (!audio_lanes_init(&slot->lanes, backend->read_lanes ? kAudioLanes : 1)) {
        app_log("[audio] ring init failed");
        instance_close(slot);
        slot_clear(slot);
        return false;
    }
    err = {};
    if ((backend->start && backend->start(slot->instance, &err) != kOk) ||
        !(slot->pump = plat_thread_start(pump_main, slot, "tq-audio-pump"))) {
        instance_close(slot);
        audio_lanes_free(&slot->lanes);
        slot_clear(slot);
        return false;
    }
    std::lock_guard<std::mutex> hold(g_consumer_lock);
    slot->grew_at[0] = plat_now_seconds();  // a new source is waited for as if it had just delivered
    slot->active = 1;
    return true;
}

void audio_close_all() {
    // No read overlaps a ring being freed: the slots leave the consumer's sight under
    // g_consumer_lock (a read in progress finishes first), and only then are their pumps
    // joined and their rings freed, outside the lock.
    AudioSourceSlot* closing[kAudioSlots];
    int n = 0;
    {
        std::lock_guard<std::mutex> hold(g_consumer_lock);
        for (AudioSourceSlot& slot : g_slots)
            if (slot.active) {
                slot.active = 0;
                closing[n++] = &slot;
            }
    }
    for (int i = 0; i < n; ++i) {
        AudioSourceSlot* slot = closing[i];
        slot->stop_requested.store(1, std::memory_order_release);
        if (slot->pump) plat_thread_join(&slot->pump, -1);
        if (slot->instance) {
            if (slot->backend->stop) slot->backend->stop(slot->instance);
            instance_close(slot);
        }
        audio_lanes_free(&slot->lanes);
        slot_clear(slot);
    }
    std::lock_guard<std::mutex> hold(g_consumer_lock);
    audio_level_db.store(kLevelFloorDb, std::memory_order_relaxed);
}

// The consumer role passes between the main tick and the recognition worker without a
// handshake: every audio_read runs wholly under g_consumer_lock, so two consumers can never
// read a ring at once, and the lock hands read_index and the level from one to the next.
uint32_t audio_read(int16_t* out, uint32_t count) {
    if (!out || count == 0) return 0;
    if (count > kAudioMaxRead) {
        memset(out + kAudioMaxRead, 0, (count - kAudioMaxRead) * sizeof(int16_t));
        count = kAudioMaxRead;
    }
    std::lock_guard<std::mutex> hold(g_consumer_lock);
    AudioSourceSlot* only = nullptr;
    int active = 0;
    for (AudioSourceSlot& slot : g_slots)
        if (slot.active) {
            only = &slot;
            ++active;
        }
    uint32_t result = 0;
    if (active == 1 && only->lanes.count == 1) {
        result = audio_ring_read(&only->lanes.rings[0], out, count);
        memset(out + result, 0, (count - result) * sizeof(int16_t));
    } else {
        memset(out, 0, count * sizeof(int16_t));
        if (active > 0) result = mix_into(out, count);
    }
    if (result > 0)
        level_update(out, result);
    else
        level_fall();
    return result;
}

uint32_t audio_backlog_samples() {
    std::lock_guard<std::mutex> hold(g_consumer_lock);
    uint32_t total = 0;
    for (AudioSourceSlot& slot : g_slots) {
        if (!slot.active) continue;
        // Lanes play side by side: a source has as much waiting as its fullest lane.
        uint32_t most = slot.lanes.silence.load(std::memory_order_acquire);
        for (int i = 0; i < slot.lanes.count; ++i) {
            uint32_t n = audio_ring_available(&slot.lanes.rings[i]);
            if (n > most) most = n;
        }
        total += most;
    }
    // The recognition worker asks this in place of a read that would find nothing; without the
    // fall here the level would stay at its last value once the sources stop delivering.
    if (total == 0) level_fall();
    return total;
}

int audio_active_count() {
    std::lock_guard<std::mutex> hold(g_consumer_lock);
    int n = 0;
    for (AudioSourceSlot& slot : g_slots) n += slot.active;
    return n;
}

bool audio_sources_failing() {
    std::lock_guard<std::mutex> hold(g_consumer_lock);
    int active = 0, failing = 0;
    for (AudioSourceSlot& slot : g_slots)
        if (slot.active) {
            ++active;
            failing += slot.failing.load(std::memory_order_relaxed);
        }
    return active > 0 && failing == active;
}

AudioRing* audio_slot_ring(int index) {
    if (index < 0 || index >= kAudioSlots) return nullptr;
    std::lock_guard<std::mutex> hold(g_consumer_lock);
    return g_slots[index].active ? &g_slots[index].lanes.rings[0] : nullptr;
}

void audio_register_builtin() {
    // Safe to call again (tests do): a descriptor already registered is not added twice.
    for (const AudioBackend* b : {&kAudioOutputBackend, &kAudioMicBackend, &kAudioAppBackend, &kAudioWavBackend}) {
        int known = 0;
        for (int i = 0; i < g_backend_count; ++i) known |= g_backends[i] == b;
        if (!known) audio_register(b);
    }
}
