// What the two halves of the sound-server sources share: the capture side (audio_pulse.cpp:
// context, device streams, handing the streams' samples over, read, failures) and the per-application side
// (audio_pulse_app.cpp: following one process tree's sink inputs, the pacer, the list of
// sounding applications). Internal to the audio folder.
#pragma once
#include <pulse/pulseaudio.h>

#include "audio/audio_backends.h"
#include "audio/audio_ring.h"

enum PulseMode { kModeOutput = 0, kModeMic = 1, kModeApp = 2 };
enum ContextState { kConnecting = 0, kReady = 1, kBroken = 2 };

constexpr int kPulseMaxStreams = 8;
static_assert(kPulseMaxStreams <= kAudioLanes, "every stream needs a lane of its own");
constexpr int kPulseMaxQueries = 8;
constexpr uint32_t kPulseConvertSamples = 1024;
constexpr const char* kDeviceNames[] = {"@DEFAULT_MONITOR@", "@DEFAULT_SOURCE@"};

struct PulseSource;

// One record stream: the default device, or one sink input of the target.
struct PulseCapture {
    PulseSource* owner;
    pa_stream* stream;
    uint32_t sink_input;  // PA_INVALID_INDEX for a device stream
    uint32_t sink;        // the sink that sink input plays on
    uint32_t rate;
    uint32_t channels;
    AudioResampler resampler;
    int lane;          // where its samples go: device streams follow one another in lane 0,
                       // each stream of an application has a lane of its own
    int delivered;     // it has handed over samples
    int joined;        // it hands them over now, after what the others had delivered when it began
    int retiring;      // replaced by a newer device stream; closed once that one delivers
    int pacer;         // keeps its sink at low latency; records only while audio_pulse_app_waiting
    int dead;          // closed by the read loop, never from the stream's own callback
    uint32_t frag_us;  // the fragment size asked of the server
    char device[256];
};

// Where a query stands: free, waiting for its client's answer, or answered and owned by the
// sink lookup that follows.
enum QueryState { kQueryFree = 0, kQueryAsked = 1, kQueryAnswered = 2 };

// A sink input of interest waiting for its client's pid or its sink's monitor name.
struct InputQuery {
    PulseSource* owner;
    int in_use;  // a QueryState
    uint32_t sink_input;
    uint32_t sink;
    pa_sample_spec spec;
    pa_channel_map map;
};

struct PulseSource {
    AudioOpenOptions options;
    int mode;
    uint32_t pid;       // the target process with its children, or 0 when named by `app_name`
    char app_name[64];  // the target application, as the list of sounding applications names it
    char target[80];    // "pid=<n>" or the name, for the log
    int capturing;
    double retry_at;    // without a server: no connection attempt before this time
    int lost;           // a stream was killed or could not be opened: look again
    double relook_at;   // no new look before this time
    double settle_at;   // a server change's second look at the default device (0: none due)
    double sounded_at;  // when a read last handed samples over, or capture began
    pa_mainloop* loop;
    pa_context* ctx;
    int ctx_state;
    PulseCapture caps[kPulseMaxStreams];
    InputQuery queries[kPulseMaxQueries];
    // The front's lanes while a read runs (null between reads: nothing is handed over then)
    // and the samples handed over in it.
    AudioLanes* lanes;
    uint32_t stored;
    int16_t convert[kPulseConvertSamples];
    char error[200];
    char reported[200];  // the last failure written to stderr, so retries do not repeat it
};

// Capture side.
// Opens a record stream on `device` (for one sink input when `sink_input` is valid); null when
// no stream slot is free or the server refuses.
PulseCapture* audio_pulse_capture_open(PulseSource* s, const char* device, const pa_sample_spec* native,
                                       const pa_channel_map* map, uint32_t sink_input, uint32_t sink);
// One pass of the main loop, blocking at most until `deadline`. False when the loop failed.
bool audio_pulse_loop_once(pa_mainloop* loop, double deadline);
// Runs the loop until the operation is done; true when it finished in time.
bool audio_pulse_wait_operation(pa_mainloop* loop, pa_operation* op, double deadline);
// Drops the reference to an operation whose answer arrives through its callback.
void audio_pulse_forget(pa_operation* op);
// Connects a fresh main loop and context that keeps *state current; true when ready, else
// `why` says what failed.
bool audio_pulse_context_connect(pa_mainloop** loop, pa_context** ctx, int* state, double limit_s, char* why,
                                 size_t why_cap);

// Per-application side.
// Sets the target from the application text: "name:<application>" or a process id; kErrArgs
// with the reason for anything else.
int audio_pulse_app_target(PulseSource* s, const char* text, EngineError* err);
// True while a target named by application has no sink input recorded: the pacer, on the
// default sink, then stands in as the system sound.
bool audio_pulse_app_waiting(const PulseSource* s);
// Starts following the target's sink inputs on a ready context; false (with s->error set)
// when the present ones cannot be listed.
bool audio_pulse_app_follow(PulseSource* s, double deadline);
// A sink-input event of the subscription.
void audio_pulse_app_event(PulseSource* s, unsigned kind, uint32_t index);
// The server's defaults changed: the pacer moves to the new default sink while no sink input
// of the target is recorded.
void audio_pulse_app_default_changed(PulseSource* s);
// Looks at the target's sink inputs (and the pacer's sink) again after a stream was lost.
void audio_pulse_app_relook(PulseSource* s);
