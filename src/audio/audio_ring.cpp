/*
 * Passes 16-bit samples from one producer thread to one consumer thread without locks, and groups
 * such rings into lanes that share a count of owed silence. Sound enters through audio_lanes_store
 * or audio_lanes_join, and audio_ring_store_chunk adds what the ring refused to
 * audio_overflow_samples. Each side advances only its own index and reads the other's with acquire
 * order, so samples are visible before they are counted. Init and free reset both indices with
 * relaxed order, so neither side may be using the ring then.
 */
#include "audio/audio_ring.h"

#include <cstdlib>
#include <cstring>

#include "audio/audio.h"

bool audio_ring_init(AudioRing* ring, uint32_t min_samples) {
    uint32_t capacity = 1;
    while (capacity < min_samples) capacity <<= 1;
    ring->data = (int16_t*)calloc(capacity, sizeof(int16_t));
    if (!ring->data) return false;
    ring->capacity = capacity;
    // Masking works in place of a modulo because the capacity is a power of two; it also divides
    // 2^32, so positions stay continuous when an index wraps.
    ring->mask = capacity - 1;
    ring->write_index.store(0, std::memory_order_relaxed);
    ring->read_index.store(0, std::memory_order_relaxed);
    return true;
}

void audio_ring_free(AudioRing* ring) {
    free(ring->data);
    ring->data = nullptr;
    ring->capacity = ring->mask = 0;
    ring->write_index.store(0, std::memory_order_relaxed);
    ring->read_index.store(0, std::memory_order_relaxed);
}

uint32_t audio_ring_available(const AudioRing* ring) {
    // Unsigned subtraction survives the wrap: write index 5 and read index 4294967290 give 11
    // samples.
    return ring->write_index.load(std::memory_order_acquire) - ring->read_index.load(std::memory_order_relaxed);
}

uint32_t audio_ring_write(AudioRing* ring, const int16_t* samples, uint32_t n) {
    uint32_t w = ring->write_index.load(std::memory_order_relaxed);
    // The acquire pairs with the release in audio_ring_read: a slot counts as free only once the
    // consumer has copied it out.
    uint32_t room = ring->capacity - (w - ring->read_index.load(std::memory_order_acquire));
    if (n > room) n = room;
    if (n == 0) return 0;
    uint32_t at = w & ring->mask;
    // With capacity 65536, position 65530 and n = 10, 6 samples go to the end and 4 to the start.
    uint32_t first = ring->capacity - at < n ? ring->capacity - at : n;
    memcpy(ring->data + at, samples, first * sizeof(int16_t));
    memcpy(ring->data, samples + first, (n - first) * sizeof(int16_t));
    ring->write_index.store(w + n, std::memory_order_release);
    return n;
}

void audio_ring_store_chunk(AudioRing* ring, const int16_t* samples, uint32_t n) {
    uint32_t stored = audio_ring_write(ring, samples, n);
    if (stored < n) audio_overflow_samples.fetch_add(n - stored, std::memory_order_relaxed);
}

uint32_t audio_ring_read(AudioRing* ring, int16_t* out, uint32_t n) {
    uint32_t r = ring->read_index.load(std::memory_order_relaxed);
    uint32_t available = ring->write_index.load(std::memory_order_acquire) - r;
    if (n > available) n = available;
    if (n == 0) return 0;
    uint32_t at = r & ring->mask;
    uint32_t first = ring->capacity - at < n ? ring->capacity - at : n;
    memcpy(out, ring->data + at, first * sizeof(int16_t));
    memcpy(out + first, ring->data, (n - first) * sizeof(int16_t));
    ring->read_index.store(r + n, std::memory_order_release);
    return n;
}

bool audio_lanes_init(AudioLanes* lanes, int count) {
    if (count < 1 || count > kAudioLanes) return false;
    for (int i = 0; i < count; ++i)
        if (!audio_ring_init(&lanes->rings[i], kAudioRingMinSamples)) {
            while (i-- > 0) audio_ring_free(&lanes->rings[i]);
            return false;
        }
    lanes->count = count;
    lanes->silence.store(0, std::memory_order_relaxed);
    return true;
}

void audio_lanes_free(AudioLanes* lanes) {
    for (int i = 0; i < lanes->count; ++i) audio_ring_free(&lanes->rings[i]);
    lanes->count = 0;
    lanes->silence.store(0, std::memory_order_relaxed);
}

void audio_lanes_store(AudioLanes* lanes, int lane, const int16_t* samples, uint32_t n) {
    if (lane < 0 || lane >= lanes->count) return;
    audio_ring_store_chunk(&lanes->rings[lane], samples, n);
    // Sound came after all: silence owed for the quiet before it is not handed out any more.
    if (lanes->silence.load(std::memory_order_relaxed) != 0) lanes->silence.store(0, std::memory_order_relaxed);
}

void audio_lanes_join(AudioLanes* lanes, int lane) {
    if (lane < 0 || lane >= lanes->count) return;
    uint32_t own = audio_ring_available(&lanes->rings[lane]), most = own;
    for (int i = 0; i < lanes->count; ++i) {
        uint32_t n = audio_ring_available(&lanes->rings[i]);
        if (n > most) most = n;
    }
    static const int16_t kZeros[kAudioMaxRead] = {};
    // Starting `most` at `own` keeps this difference from going below zero. A lane holding 200
    // beside one holding 1000 gets 800 zeros, in pieces no longer than kZeros.
    for (uint32_t left = most - own, n; left > 0; left -= n) {
        n = left < kAudioMaxRead ? left : kAudioMaxRead;
        audio_ring_store_chunk(&lanes->rings[lane], kZeros, n);
    }
}

void audio_lanes_take_silence(AudioLanes* lanes, uint32_t n) {
    uint32_t owed = lanes->silence.load(std::memory_order_relaxed);
    // The producer may add or clear silence meanwhile; a failed exchange reloads `owed`, and the
    // result stops at 0.
    while (!lanes->silence.compare_exchange_weak(owed, owed > n ? owed - n : 0, std::memory_order_relaxed)) {
    }
}

void audio_lanes_owe_silence(AudioLanes* lanes, uint32_t n) {
    uint32_t owed = lanes->silence.load(std::memory_order_relaxed);
    // With 63000 owed and n = 1600, 1000 are added and 600 counted as overflow.
    uint32_t room = kAudioRingMinSamples > owed ? kAudioRingMinSamples - owed : 0;
    uint32_t added = n < room ? n : room;
    if (added < n) audio_overflow_samples.fetch_add(n - added, std::memory_order_relaxed);
    lanes->silence.fetch_add(added, std::memory_order_release);
}
