// The live sources over a PulseAudio server (PipeWire's pulse server too), capture side:
// "wasapi" records the monitor of the default sink and follows the default sink, "wasapi-mic"
// the default source; "wasapi-app" shares the context, the streams and the read here and follows
// its process tree in audio_pulse_app.cpp. Each instance drives its own libpulse main loop on its
// pump thread inside `read_lanes`, so nothing of an instance is touched by two threads at once.
// Streams are recorded in the source's own rate and channel count, brought to 16 kHz mono by the
// front's converters and handed over in lanes of their own: the front mixes them.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/audio_pulse.h"
#include "base/text_utf8.h"

namespace {

constexpr double kPulseConnectLimitS = 3.0;
constexpr double kPulseRetryS = 1.0;                   // between connection attempts while there is no server
constexpr double kPulseRelookS = 0.5;                  // between lookups while a killed stream has no successor
constexpr double kPulseSettleS = 0.5;                  // from a server change to the second look at the default
constexpr double kPulseLateS = 1.0;                    // streams quiet this long have stopped, not just come late
constexpr pa_usec_t kPulseFragmentUs = 40000;          // each fragment wakes the pump: 40 ms halves its cost
constexpr pa_usec_t kPulseRelaxedFragmentUs = 100000;  // while only the meter reads: a tick's worth

pa_usec_t wanted_fragment_us() {
    return audio_relaxed.load(std::memory_order_relaxed) ? kPulseRelaxedFragmentUs : kPulseFragmentUs;
}

// What a read collects before it returns: most of a fragment. The server sends a fragment as
// several packets, on a loaded machine milliseconds apart, so returning at the first one would
// wake the pump once per packet instead of once per fragment. Not a whole one: the server does
// not cut its fragments to exact sizes, and a read one sample short would wait for the next.
uint32_t read_goal_samples(pa_usec_t fragment_us) { return (uint32_t)(fragment_us * kAudioRate / 1000000 * 3 / 4); }

// Server defaults for everything but the fragment size.
pa_buffer_attr record_attr(pa_usec_t fragment_us, const pa_sample_spec* spec) {
    pa_buffer_attr attr;
    memset(&attr, 0xff, sizeof attr);
    attr.fragsize = (uint32_t)pa_usec_to_bytes(fragment_us, spec);
    return attr;
}
constexpr const char* kModeWords[] = {"loopback", "mic"};

void report_failure(PulseSource* s) {
    if (strcmp(s->reported, s->error) == 0) return;
    fprintf(stderr, "[audio] %s\n", s->error);
    text_copy(s->reported, sizeof s->reported, s->error);
}

void capture_close(PulseCapture* c) {
    if (c->stream) {
        pa_stream_set_read_callback(c->stream, nullptr, nullptr);
        pa_stream_set_state_callback(c->stream, nullptr, nullptr);
        pa_stream_disconnect(c->stream);
        pa_stream_unref(c->stream);
    }
    PulseSource* owner = c->owner;
    *c = {};
    c->owner = owner;
}

void source_teardown(PulseSource* s) {
    for (PulseCapture& c : s->caps) capture_close(&c);
    for (InputQuery& q : s->queries) q.in_use = kQueryFree;
    if (s->ctx) {
        pa_context_set_state_callback(s->ctx, nullptr, nullptr);
        pa_context_set_subscribe_callback(s->ctx, nullptr, nullptr);
        pa_context_disconnect(s->ctx);
        pa_context_unref(s->ctx);
        s->ctx = nullptr;
    }
    if (s->loop) pa_mainloop_free(s->loop);
    s->loop = nullptr;
    s->ctx_state = kConnecting;
    s->capturing = 0;
    s->lost = 0;
    s->relook_at = 0.0;
    s->settle_at = 0.0;
}

// A stream whose samples are handed over: every one but a pacer, which stands in for a named
// application only while that one does not play.
bool capture_feeds(const PulseCapture& c, bool waiting) { return c.stream && !c.dead && (!c.pacer || waiting); }

void hand_over(PulseCapture* c, const int16_t* samples, uint32_t n) {
    PulseSource* s = c->owner;
    if (!s->lanes || n == 0) return;
    audio_lanes_store(s->lanes, c->lane, samples, n);
    s->stored += n;
}

void capture_take(PulseCapture* c, const void* data, size_t bytes) {
    PulseSource* s = c->owner;
    if (!c->delivered && !c->retiring) {
        // A device stream replacing another: its lane goes on after what the old one delivered,
        // and the old one is dropped.
        for (PulseCapture& other : s->caps)
            if (other.stream && other.retiring) other.dead = 1;
    }
    if (!c->joined && s->lanes) audio_lanes_join(s->lanes, c->lane);
    c->delivered = c->joined = 1;
    size_t frames = bytes / (sizeof(float) * c->channels);
    if (!data) {  // a hole: silence of the same duration
        uint64_t zeros = frames * kAudioRate / c->rate;
        if (zeros > kAudioRingMinSamples) zeros = kAudioRingMinSamples;  // more than a lane holds
        memset(s->convert, 0, sizeof s->convert);
        for (uint32_t n; zeros > 0; zeros -= n) {
            n = zeros < kPulseConvertSamples ? (uint32_t)zeros : kPulseConvertSamples;
            hand_over(c, s->convert, n);
        }
        return;
    }
    const float* values = (const float*)data;
    size_t left = frames * c->channels;
    while (left > 0) {
        uint32_t piece = left > UINT32_MAX ? UINT32_MAX - UINT32_MAX % c->channels : (uint32_t)left;
        uint32_t consumed = 0;
        uint32_t n = audio_resample_frames(&c->resampler, values, 1, piece, c->channels, s->convert,
                                           kPulseConvertSamples, &consumed);
        hand_over(c, s->convert, n);
        if (consumed == 0) break;
        values += consumed;
        left -= consumed;
    }
}

void on_stream_read(pa_stream* stream, size_t, void* userdata) {
    PulseCapture* c = (PulseCapture*)userdata;
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
        if (capture_feeds(*c, audio_pulse_app_waiting(c->owner)))
            capture_take(c, data, bytes);
        else
            c->joined = 0;  // a pacer that stands in again starts after what the others delivered
        pa_stream_drop(stream);
    }
}

void on_stream_state(pa_stream* stream, void* userdata) {
    PulseCapture* c = (PulseCapture*)userdata;
    pa_stream_state_t st = pa_stream_get_state(stream);
    // Killed (its device or sink input went away or moved) or failed: the read loop closes it
    // and, whether or not an event follows, looks again for what replaces it.
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
        c->dead = 1;
        c->owner->lost = 1;
    }
}

// A device stream goes on in lane 0 where the one it replaces leaves off; a stream of an
// application takes a lane that no open stream uses.
int lane_for(const PulseSource* s, uint32_t sink_input) {
    if (sink_input == PA_INVALID_INDEX && s->mode != kModeApp) return 0;
    for (int lane = 0; lane < kAudioLanes; ++lane) {
        bool used = false;
        for (const PulseCapture& c : s->caps) used |= c.stream && c.lane == lane;
        if (!used) return lane;
    }
    return -1;  // not reached: there are no more streams than lanes
}

}  // namespace

PulseCapture* audio_pulse_capture_open(PulseSource* s, const char* device, const pa_sample_spec* native,
                                       const pa_channel_map* map, uint32_t sink_input, uint32_t sink) {
    PulseCapture* c = nullptr;
    for (PulseCapture& free_slot : s->caps)
        if (!free_slot.stream) {
            c = &free_slot;
            break;
        }
    if (!c || native->rate == 0 || native->channels == 0) return nullptr;
    int lane = lane_for(s, sink_input);
    pa_sample_spec spec = {PA_SAMPLE_FLOAT32NE, native->rate, native->channels};
    const pa_channel_map* use_map = map && pa_channel_map_valid(map) && map->channels == spec.channels ? map : nullptr;
    pa_stream* stream = pa_stream_new(s->ctx, "Tarnquil capture", &spec, use_map);
    if (!stream) return nullptr;
    if (sink_input != PA_INVALID_INDEX) pa_stream_set_monitor_stream(stream, sink_input);
    pa_stream_set_read_callback(stream, on_stream_read, c);
    pa_stream_set_state_callback(stream, on_stream_state, c);
    pa_usec_t frag_us = wanted_fragment_us();
    pa_buffer_attr attr = record_attr(frag_us, &spec);
    if (pa_stream_connect_record(stream, device, &attr,
                                 (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return nullptr;
    }
    if (sink_input == PA_INVALID_INDEX && s->mode != kModeApp)
        for (PulseCapture& other : s->caps)
            if (other.stream && !other.dead) other.retiring = 1;
    c->owner = s;
    c->stream = stream;
    c->sink_input = sink_input;
    c->sink = sink;
    c->rate = spec.rate;
    c->channels = spec.channels;
    audio_resampler_init(&c->resampler, spec.rate);
    c->lane = lane;
    c->delivered = c->joined = 0;
    c->retiring = c->dead = 0;
    c->pacer = sink_input == PA_INVALID_INDEX && s->mode == kModeApp;
    c->frag_us = (uint32_t)frag_us;
    text_copy(c->device, sizeof c->device, device);
    return c;
}

namespace {

// The default device (monitor or source) resolved to its real name: a new stream when it is
// not the one recorded now.
void on_default_device(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    PulseSource* s = (PulseSource*)userdata;
    if (eol || !info) return;
    for (const PulseCapture& c : s->caps)
        if (c.stream && !c.dead && !c.retiring && strcmp(c.device, info->name) == 0) return;
    if (audio_pulse_capture_open(s, info->name, &info->sample_spec, &info->channel_map, PA_INVALID_INDEX,
                                 PA_INVALID_INDEX) &&
        s->capturing)
        fprintf(stderr, "[audio] wasapi %s: now %s, %u Hz, %u ch\n", kModeWords[s->mode], info->name,
                info->sample_spec.rate, (unsigned)info->sample_spec.channels);
}

void resolve_default_device(PulseSource* s) {
    audio_pulse_forget(pa_context_get_source_info_by_name(s->ctx, kDeviceNames[s->mode], on_default_device, s));
}

// A device source records as long as one stream on its device is not dead or being replaced.
bool device_recorded(const PulseSource* s) {
    for (const PulseCapture& c : s->caps)
        if (c.stream && !c.dead && !c.retiring) return true;
    return false;
}

// A killed stream has a successor only when something looks its device or sink input up again.
// A server event need not follow (a restart through a fallback sink may end on a lookup that
// failed), so the read loop looks again now and then until capture runs. A server change's second
// look at the default falls due here too.
void relook_if_lost(PulseSource* s) {
    if (s->settle_at > 0.0 && plat_now_seconds() >= s->settle_at) {
        s->settle_at = 0.0;
        resolve_default_device(s);
    }
    bool wanted = s->mode == kModeApp ? s->lost != 0 : !device_recorded(s);
    double now = plat_now_seconds();
    if (!wanted || now < s->relook_at) return;
    s->relook_at = now + kPulseRelookS;
    s->lost = 0;
    if (s->mode == kModeApp)
        audio_pulse_app_relook(s);
    else
        resolve_default_device(s);
}

void on_event(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* userdata) {
    PulseSource* s = (PulseSource*)userdata;
    unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        if (s->mode == kModeApp) {
            audio_pulse_app_default_changed(s);
        } else {
            // PipeWire may report the change before the default's name resolves to the new
            // device, and sends nothing more: the default is looked up again a moment later.
            resolve_default_device(s);
            s->settle_at = plat_now_seconds() + kPulseSettleS;
        }
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && s->mode == kModeApp) {
        audio_pulse_app_event(s, kind, index);
    }
}

void on_context_state(pa_context* ctx, void* userdata) {
    int* state = (int*)userdata;
    pa_context_state_t st = pa_context_get_state(ctx);
    if (st == PA_CONTEXT_READY) *state = kReady;
    if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) *state = kBroken;
}

}  // namespace

bool audio_pulse_loop_once(pa_mainloop* loop, double deadline) {
    double left = deadline - plat_now_seconds();
    int timeout_us = left <= 0 ? 0 : left * 1e6 > INT_MAX ? INT_MAX : (int)(left * 1e6);
    return pa_mainloop_prepare(loop, timeout_us) >= 0 && pa_mainloop_poll(loop) >= 0 && pa_mainloop_dispatch(loop) >= 0;
}

bool audio_pulse_wait_operation(pa_mainloop* loop, pa_operation* op, double deadline) {
    if (!op) return false;
    bool done = true;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        if (plat_now_seconds() >= deadline || !audio_pulse_loop_once(loop, deadline)) {
            pa_operation_cancel(op);
            done = false;
            break;
        }
    }
    pa_operation_unref(op);
    return done;
}

void audio_pulse_forget(pa_operation* op) {
    if (op) pa_operation_unref(op);
}

bool audio_pulse_context_connect(pa_mainloop** loop, pa_context** ctx, int* state, double limit_s, char* why,
                                 size_t why_cap) {
    *state = kConnecting;
    *loop = pa_mainloop_new();
    *ctx = *loop ? pa_context_new(pa_mainloop_get_api(*loop), "Tarnquil") : nullptr;
    if (!*ctx) {
        snprintf(why, why_cap, "cannot create a sound server client");
        return false;
    }
    pa_context_set_state_callback(*ctx, on_context_state, state);
    if (pa_context_connect(*ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        snprintf(why, why_cap, "no sound server: %s", pa_strerror(pa_context_errno(*ctx)));
        return false;
    }
    // libpulse itself would wait 30 s for a frozen server.
    double deadline = plat_now_seconds() + limit_s;
    while (*state == kConnecting)
        if (plat_now_seconds() >= deadline || !audio_pulse_loop_once(*loop, deadline)) break;
    if (*state == kReady) return true;
    snprintf(why, why_cap, "no sound server: %s",
             *state == kBroken ? pa_strerror(pa_context_errno(*ctx)) : "connection timed out");
    return false;
}

namespace {

// Connects and opens the first stream (or starts following the target's sink inputs).
bool source_init(PulseSource* s) {
    char why[160];
    if (!audio_pulse_context_connect(&s->loop, &s->ctx, &s->ctx_state, kPulseConnectLimitS, why, sizeof why)) {
        snprintf(s->error, sizeof s->error, "wasapi init failed: %s", why);
    } else {
        double deadline = plat_now_seconds() + kPulseConnectLimitS;
        pa_context_set_subscribe_callback(s->ctx, on_event, s);
        pa_subscription_mask_t mask =
            s->mode == kModeApp
                ? (pa_subscription_mask_t)(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER)
                : PA_SUBSCRIPTION_MASK_SERVER;
        audio_pulse_forget(pa_context_subscribe(s->ctx, mask, nullptr, nullptr));
        if (s->mode == kModeApp) {
            if (audio_pulse_app_follow(s, deadline)) {
                s->capturing = 1;
                s->reported[0] = 0;
                return true;
            }
        } else {
            pa_operation* op = pa_context_get_source_info_by_name(s->ctx, kDeviceNames[s->mode], on_default_device, s);
            PulseCapture* c = audio_pulse_wait_operation(s->loop, op, deadline) ? &s->caps[0] : nullptr;
            while (c && c->stream && pa_stream_get_state(c->stream) == PA_STREAM_CREATING &&
                   plat_now_seconds() < deadline && audio_pulse_loop_once(s->loop, deadline)) {
            }
            if (c && c->stream && pa_stream_get_state(c->stream) == PA_STREAM_READY) {
                s->capturing = 1;
                s->reported[0] = 0;
                fprintf(stderr, "[audio] wasapi %s: %s, %u Hz, %u ch, 32 bit\n", kModeWords[s->mode], c->device,
                        c->rate, c->channels);
                return true;
            }
            snprintf(s->error, sizeof s->error, "wasapi init failed: %s %s", kDeviceNames[s->mode],
                     c && c->stream ? pa_strerror(pa_context_errno(s->ctx)) : "not found");
        }
    }
    report_failure(s);
    source_teardown(s);
    return false;
}

int pulse_open(void** handle, const AudioOpenOptions* options, EngineError* err, int mode) {
    PulseSource* s = new (std::nothrow) PulseSource{};
    if (!s) return kErrUnavailable;
    int rc = mode == kModeApp ? audio_pulse_app_target(s, options->app, err) : kOk;
    if (rc != kOk) {
        delete s;
        return rc;
    }
    s->options = *options;
    s->options.app = nullptr;  // the caller's text is not kept
    s->mode = mode;
    for (PulseCapture& c : s->caps) c.owner = s;
    *handle = s;
    return kOk;
}

int output_open(void** h, const AudioOpenOptions* o, EngineError* e) { return pulse_open(h, o, e, kModeOutput); }
int mic_open(void** h, const AudioOpenOptions* o, EngineError* e) { return pulse_open(h, o, e, kModeMic); }
int app_open(void** h, const AudioOpenOptions* o, EngineError* e) { return pulse_open(h, o, e, kModeApp); }

int pulse_start(void* handle, EngineError* err) { return handle ? kOk : kErrArgs; }

// A source without a server fails each read only at its time limit: the pump retries at once
// after a failure, and answering at once would wake it 200 times a second for nothing.
int fail_after_limit(PulseSource* s, uint32_t limit_ms, EngineError* err) {
    plat_sleep_ms(limit_ms);
    return engine_error(err, kErrUnavailable, "%s", s->error);
}

// Streams that run asked again for the fragment size the consumer wants now.
void pace_streams(PulseSource* s) {
    pa_usec_t want = wanted_fragment_us();
    for (PulseCapture& c : s->caps) {
        if (!c.stream || c.dead || c.frag_us == want || pa_stream_get_state(c.stream) != PA_STREAM_READY) continue;
        pa_buffer_attr attr = record_attr(want, pa_stream_get_sample_spec(c.stream));
        audio_pulse_forget(pa_stream_set_buffer_attr(c.stream, &attr, nullptr, nullptr));
        c.frag_us = (uint32_t)want;
    }
}

int pulse_read_lanes(void* handle, AudioLanes* lanes, uint32_t limit_ms, EngineError* err) {
    PulseSource* s = (PulseSource*)handle;
    if (!s || !lanes) return kErrArgs;
    if (!s->capturing) {
        if (plat_now_seconds() < s->retry_at) return fail_after_limit(s, limit_ms, err);
        if (!source_init(s)) {
            // A server not up yet (the program started at login before it) is waited for like
            // one that went away: retried now and then for as long as the source is open.
            s->retry_at = plat_now_seconds() + kPulseRetryS;
            return fail_after_limit(s, limit_ms, err);
        }
        s->sounded_at = plat_now_seconds();
    }
    pace_streams(s);
    uint32_t goal = read_goal_samples(wanted_fragment_us());
    double deadline = plat_now_seconds() + limit_ms / 1000.0;
    s->lanes = lanes;
    s->stored = 0;
    int rc = kErrNothingNew;
    for (;;) {
        for (PulseCapture& c : s->caps)
            if (c.stream && c.dead) capture_close(&c);
        relook_if_lost(s);
        if (s->mode == kModeApp) audio_app_standing_in.store(audio_pulse_app_waiting(s) ? 1 : 0);
        if (s->ctx_state == kBroken) {
            snprintf(s->error, sizeof s->error, "wasapi pump failed: %s", pa_strerror(pa_context_errno(s->ctx)));
            report_failure(s);
            source_teardown(s);
            s->retry_at = plat_now_seconds() + kPulseRetryS;
            rc = engine_error(err, kErrUnavailable, "%s", s->error);
            break;
        }
        if (s->stored >= goal) {
            rc = kOk;
            break;
        }
        if (plat_now_seconds() >= deadline) {
            if (s->stored > 0) rc = kOk;  // less than the goal is handed over; none: the front owes silence
            break;
        }
        if (!audio_pulse_loop_once(s->loop, deadline)) s->ctx_state = kBroken;
    }
    s->lanes = nullptr;
    // A server on a loaded machine may hold its streams back for a good part of a second and
    // then deliver all it held: reads that find nothing owe the front silence only once the
    // streams have been quiet for longer, or that silence would come in the middle of the sound.
    if (s->stored > 0)
        s->sounded_at = plat_now_seconds();
    else if (rc == kErrNothingNew && plat_now_seconds() - s->sounded_at < kPulseLateS)
        rc = kOk;
    return rc;
}

void pulse_stop(void* handle) {
    if (handle) source_teardown((PulseSource*)handle);
}

void pulse_close(void** handle) {
    PulseSource* s = handle ? (PulseSource*)*handle : nullptr;
    if (!s) return;
    if (s->mode == kModeApp) audio_app_standing_in.store(0);
    source_teardown(s);
    delete s;
    *handle = nullptr;
}

// The three sources differ only in their open.
constexpr AudioBackend pulse_backend(const char* name, int (*open)(void**, const AudioOpenOptions*, EngineError*)) {
    return {.name = name,
            .open = open,
            .start = pulse_start,
            .stop = pulse_stop,
            .close = pulse_close,
            .read_lanes = pulse_read_lanes};
}

}  // namespace

extern const AudioBackend kAudioOutputBackend = pulse_backend("wasapi", output_open);
extern const AudioBackend kAudioMicBackend = pulse_backend("wasapi-mic", mic_open);
extern const AudioBackend kAudioAppBackend = pulse_backend("wasapi-app", app_open);
