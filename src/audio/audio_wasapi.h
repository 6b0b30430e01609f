// What the two halves of the Core Audio sources share: audio_wasapi.cpp (the sources, their
// read and the device clients) and audio_wasapi_app.cpp (activating a process-loopback client,
// the list of sounding applications). Internal to the audio folder.
#pragma once
#include <windows.h>

#include <audioclient.h>

// Activates a loopback client for `pid` and its process tree, waiting at most 5 s for the
// system's answer. On failure the result says why and *client stays null.
HRESULT audio_wasapi_activate_process(DWORD pid, IAudioClient** client);
