// The lock-free single-producer single-consumer sample ring between a pump thread and the
// consumer of the capture front, and the front's slot access for tests.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/audio.h"

constexpr uint32_t kAudioRingMinSamples = 64000;

struct AudioRing {
    int16_t* data;
    uint32_t capacity;  // a power of two
    uint32_t mask;
    // Free-running indices (wrap modulo 2^32): the producer alone writes write_index and
    // publishes it with release order after copying; the consumer alone writes read_index.
    std::atomic<uint32_t> write_index;
    std::atomic<uint32_t> read_index;
};

// Allocates the smallest power of two not below `min_samples`, zero-filled. False without memory.
bool audio_ring_init(AudioRing* ring, uint32_t min_samples);
void audio_ring_free(AudioRing* ring);
// Samples waiting (consumer side).
uint32_t audio_ring_available(const AudioRing* ring);
// Producer: stores what fits of `n` samples; returns the number stored.
uint32_t audio_ring_write(AudioRing* ring, const int16_t* samples, uint32_t n);
// Producer: stores one pump chunk and counts what did not fit in audio_overflow_samples.
void audio_ring_store_chunk(AudioRing* ring, const int16_t* samples, uint32_t n);
// Consumer: takes up to `n` samples; returns the number taken.
uint32_t audio_ring_read(AudioRing* ring, int16_t* out, uint32_t n);

// One source's streams side by side, each in a ring of its own: the source's pump thread is the
// producer of every ring, the front's consumer mixes them.
struct AudioLanes {
    AudioRing rings[kAudioLanes];
    int count;  // rings in use: 1 for a backend with `read`, kAudioLanes for one with read_lanes
    // Samples of silence owed for reads that found nothing since the last sound: the producer adds
    // them and drops them when sound comes, the consumer takes them only while no lane holds back
    // the mix. So a pause yields as much silence as it lasted, never silence owed before sound.
    std::atomic<uint32_t> silence;
};
// Allocates `count` (1..8) rings; false without memory (none kept then).
bool audio_lanes_init(AudioLanes* lanes, int count);
void audio_lanes_free(AudioLanes* lanes);
// Producer: stores a stream's samples in its lane (0..count-1), counting what does not fit in
// audio_overflow_samples, and drops the silence owed.
void audio_lanes_store(AudioLanes* lanes, int lane, const int16_t* samples, uint32_t n);
// Producer: owes `n` samples of silence, counted the same way beyond a ring's capacity.
void audio_lanes_owe_silence(AudioLanes* lanes, uint32_t n);
// Producer: a stream starting in `lane` joins at the head of the others: its lane gets silence up
// to what the fullest other lane still holds, so that its first sample comes after the sound they
// have delivered rather than beside sound they delivered before it started.
void audio_lanes_join(AudioLanes* lanes, int lane);
// Consumer: takes up to `n` samples of the silence owed.
void audio_lanes_take_silence(AudioLanes* lanes, uint32_t n);

// The first ring of slot `index` while the slot is active, else null. Lets tests act as a source's
// producer while that source's backend delivers nothing.
AudioRing* audio_slot_ring(int index);
