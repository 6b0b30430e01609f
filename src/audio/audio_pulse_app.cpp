// One application over the sound server: "wasapi-app" follows the sink inputs of one process
// and its children, or of every process of one application name, as they come and go; a pacer
// keeps the sink they play on at low latency and, for a named application not playing, records
// the system sound in its place; the list of sounding applications offers the ones playing now.
#include <cstdio>
#include <cstring>

#include "audio/audio_app_target.h"
#include "audio/audio_pulse.h"
#include "base/app_log.h"
#include "base/text_utf8.h"

namespace {

constexpr double kPulseListLimitS = 2.0;

uint32_t proplist_pid(const pa_proplist* props) {
    return props ? audio_parse_pid(pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID)) : 0;
}

// The name the list of sounding applications shows: the executable, else the application name.
const char* proplist_name(const pa_proplist* props) {
    const char* name = props ? pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_BINARY) : nullptr;
    return name ? name : props ? pa_proplist_gets(props, PA_PROP_APPLICATION_NAME) : nullptr;
}

// A stream's properties (its sink input's, or its client's when only that one has the pid)
// belong to the target: the same name, cut as the list cuts it, or a process of the tree.
bool target_owns(const PulseSource* s, const pa_proplist* props) {
    if (s->app_name[0]) {
        const char* name = proplist_name(props);
        char cut[sizeof s->app_name];
        if (!name) return false;
        text_copy_whole(cut, sizeof cut, name);
        return strcmp(cut, s->app_name) == 0;
    }
    uint32_t pid = proplist_pid(props);
    return pid != 0 && plat_in_process_tree((int)pid, (int)s->pid);
}

// A sink that nobody asks for low latency renders up to 2 s ahead in one block (PulseAudio's
// null and timer-scheduled sinks), so a new sink input of the target would play out before a
// stream recording it receives anything. A pacer, a low-latency record stream on the monitor of
// the sink the target plays on (the default sink until it first plays), keeps that sink
// rendering in small steps for as long as the source is open.
void pace_sink(PulseSource* s, const char* monitor, const pa_sample_spec* spec, const pa_channel_map* map) {
    for (PulseCapture& c : s->caps)
        if (c.stream && !c.dead && c.pacer) {
            if (strcmp(c.device, monitor) == 0) return;
            c.dead = 1;
        }
    audio_pulse_capture_open(s, monitor, spec, map, PA_INVALID_INDEX, PA_INVALID_INDEX);
}

void on_pacer_device(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    if (!eol && info) pace_sink((PulseSource*)userdata, info->name, &info->sample_spec, &info->channel_map);
}

void pace_default_sink(PulseSource* s) {
    audio_pulse_forget(pa_context_get_source_info_by_name(s->ctx, kDeviceNames[kModeOutput], on_pacer_device, s));
}

PulseCapture* capture_of_input(PulseSource* s, uint32_t sink_input) {
    for (PulseCapture& c : s->caps)
        if (c.stream && !c.dead && c.sink_input == sink_input) return &c;
    return nullptr;
}

InputQuery* query_take(PulseSource* s, const pa_sink_input_info* i) {
    for (InputQuery& q : s->queries)
        if (q.in_use == kQueryFree) {
            q = {s, kQueryAsked, i->index, i->sink, i->sample_spec, i->channel_map};
            return &q;
        }
    return nullptr;  // all busy: a later event of this sink input tries again
}

void on_input_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    InputQuery* q = (InputQuery*)userdata;
    if (q->in_use == kQueryFree) return;
    if (eol) {
        q->in_use = kQueryFree;
        return;
    }
    if (!info) return;
    PulseSource* s = q->owner;
    PulseCapture* have = capture_of_input(s, q->sink_input);
    if (have && have->sink == q->sink) return;
    if (have) have->dead = 1;
    pace_sink(s, info->monitor_source_name, &info->sample_spec, &info->channel_map);
    if (audio_pulse_capture_open(s, info->monitor_source_name, &q->spec, &q->map, q->sink_input, q->sink))
        app_log("[audio] 按应用取声 %s：%u Hz, %u ch", s->target, q->spec.rate, (unsigned)q->spec.channels);
    else
        s->lost = 1;  // refused for now: looked at again
}

// A sink input whose process is known: record it when it belongs to the target.
void input_consider(InputQuery* q, const pa_proplist* props) {
    PulseSource* s = q->owner;
    PulseCapture* have = capture_of_input(s, q->sink_input);
    bool belongs = target_owns(s, props);
    if (!belongs || (have && have->sink == q->sink) || q->sink == PA_INVALID_INDEX) {
        // Not ours, already recorded, or (PipeWire) not yet on a sink: a CHANGE event follows.
        if (have && !belongs) have->dead = 1;
        q->in_use = kQueryFree;
        return;
    }
    pa_operation* op = pa_context_get_sink_info_by_index(s->ctx, q->sink, on_input_sink, q);
    if (!op) q->in_use = kQueryFree;
    audio_pulse_forget(op);
}

void on_input_client(pa_context*, const pa_client_info* info, int eol, void* userdata) {
    InputQuery* q = (InputQuery*)userdata;
    if (q->in_use == kQueryFree) return;
    if (eol < 0 || (eol && q->in_use == kQueryAsked)) {
        q->in_use = kQueryFree;  // the client is gone
        return;
    }
    if (!info) return;
    q->in_use = kQueryAnswered;  // the sink lookup that follows owns the query now
    input_consider(q, info->proplist);
}

void on_sink_input(pa_context*, const pa_sink_input_info* i, int eol, void* userdata) {
    PulseSource* s = (PulseSource*)userdata;
    if (eol || !i) return;
    InputQuery* q = query_take(s, i);
    if (!q) return;
    if (proplist_pid(i->proplist) == 0 && i->client != PA_INVALID_INDEX) {
        // Native PipeWire clients carry their pid and name only on the client.
        pa_operation* op = pa_context_get_client_info(s->ctx, i->client, on_input_client, q);
        if (!op) q->in_use = kQueryFree;
        audio_pulse_forget(op);
        return;
    }
    input_consider(q, i->proplist);
}

// The list of sounding applications: playing (not corked) sink inputs.
struct AppList {
    SoundingApp* apps;
    int cap;
    int count;
    uint32_t self;
    uint32_t pending_clients[kAudioMaxApps];  // sink inputs whose pid lives on their client
    int pending;
};

void list_add(AppList* list, uint32_t pid, const char* name) {
    if (list->count >= list->cap || pid == 0 || pid == list->self || !name || !*name) return;
    char cut[sizeof list->apps[0].name];
    text_copy_whole(cut, sizeof cut, name);
    for (int i = 0; i < list->count; ++i)
        if (strcmp(list->apps[i].name, cut) == 0) return;
    list->apps[list->count].pid = pid;
    memcpy(list->apps[list->count].name, cut, sizeof cut);
    ++list->count;
}

void on_list_input(pa_context*, const pa_sink_input_info* i, int eol, void* userdata) {
    AppList* list = (AppList*)userdata;
    if (eol || !i || i->corked) return;
    uint32_t pid = proplist_pid(i->proplist);
    if (pid == 0 && i->client != PA_INVALID_INDEX && list->pending < kAudioMaxApps)
        list->pending_clients[list->pending++] = i->client;
    else
        list_add(list, pid, proplist_name(i->proplist));
}

void on_list_client(pa_context*, const pa_client_info* info, int eol, void* userdata) {
    if (!eol && info) list_add((AppList*)userdata, proplist_pid(info->proplist), proplist_name(info->proplist));
}

}  // namespace

int audio_pulse_app_target(PulseSource* s, const char* text, EngineError* err) {
    AudioAppTarget target;
    int rc = audio_app_target(text, &target, err);
    if (rc != kOk) return rc;
    s->pid = target.pid;
    text_copy(s->app_name, sizeof s->app_name, target.name);
    if (s->pid)
        snprintf(s->target, sizeof s->target, "pid=%u", s->pid);
    else
        text_copy(s->target, sizeof s->target, s->app_name);
    return kOk;
}

bool audio_pulse_app_waiting(const PulseSource* s) {
    if (!s->app_name[0]) return false;
    for (const PulseCapture& c : s->caps)
        if (c.stream && !c.dead && c.sink_input != PA_INVALID_INDEX) return false;
    return true;
}

void audio_pulse_app_relook(PulseSource* s) {
    bool paced = false;
    for (const PulseCapture& c : s->caps) paced |= c.stream && !c.dead && c.pacer;
    if (!paced || audio_pulse_app_waiting(s)) pace_default_sink(s);
    audio_pulse_forget(pa_context_get_sink_input_info_list(s->ctx, on_sink_input, s));
}

bool audio_pulse_app_follow(PulseSource* s, double deadline) {
    pace_default_sink(s);
    // Present sink inputs now; later ones through the events. None yet is no failure.
    if (audio_pulse_wait_operation(s->loop, pa_context_get_sink_input_info_list(s->ctx, on_sink_input, s), deadline)) {
        fprintf(stderr, "[audio] wasapi app(%s): following its sink inputs\n", s->target);
        return true;
    }
    snprintf(s->error, sizeof s->error, "wasapi init failed: cannot list the playing streams");
    return false;
}

void audio_pulse_app_event(PulseSource* s, unsigned kind, uint32_t index) {
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        if (PulseCapture* c = capture_of_input(s, index)) {
            c->dead = 1;
            // The last one gone: the system sound again, from the default sink.
            if (audio_pulse_app_waiting(s)) pace_default_sink(s);
        }
    } else {
        audio_pulse_forget(pa_context_get_sink_input_info(s->ctx, index, on_sink_input, s));
    }
}

void audio_pulse_app_default_changed(PulseSource* s) {
    if (audio_pulse_app_waiting(s)) pace_default_sink(s);
}

int audio_list_sounding_apps(SoundingApp* apps, int cap) {
    if (!apps || cap <= 0) return 0;
    AppList list = {apps, cap < kAudioMaxApps ? cap : kAudioMaxApps, 0, (uint32_t)plat_pid(), {}, 0};
    pa_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
    int state = kConnecting;
    char why[160];
    if (audio_pulse_context_connect(&loop, &ctx, &state, kPulseListLimitS, why, sizeof why)) {
        double deadline = plat_now_seconds() + kPulseListLimitS;
        if (audio_pulse_wait_operation(loop, pa_context_get_sink_input_info_list(ctx, on_list_input, &list), deadline))
            for (int i = 0; i < list.pending; ++i)
                audio_pulse_wait_operation(
                    loop, pa_context_get_client_info(ctx, list.pending_clients[i], on_list_client, &list), deadline);
    }
    if (ctx) {
        pa_context_set_state_callback(ctx, nullptr, nullptr);
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
    }
    if (loop) pa_mainloop_free(loop);
    return list.count;
}
