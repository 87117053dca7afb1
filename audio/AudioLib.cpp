// Temporary definitions so that callers can link; the real layer replaces them.
#include "audio/AudioLib.h"

bool BASS_Init(int, DWORD, DWORD, void*, void*) { return true; }
bool BASS_SetConfig(DWORD, DWORD) { return true; }
bool BASS_Start() { return true; }
bool BASS_Stop() { return true; }
bool BASS_Free() { return true; }
DWORD BASS_FX_GetVersion() { return 0x02040000; }
DWORD BASS_Mixer_GetVersion() { return 0x02040000; }
DWORD BASS_Encode_GetVersion() { return 0x02040000; }
DWORD TAGS_GetVersion() { return 18; }
HSTREAM BASS_StreamCreateFile(BOOL, const void*, QWORD, QWORD, DWORD) { return 0; }
HSTREAM BASS_StreamCreate(DWORD, DWORD, DWORD, STREAMPROC*, void*) { return 0; }
DWORD BASS_StreamPutData(HSTREAM, const void*, DWORD) { return BASS_DWORD_ERROR; }
bool BASS_StreamFree(HSTREAM) { return false; }
HSTREAM BASS_FX_TempoCreate(DWORD, DWORD) { return 0; }
bool BASS_ChannelGetInfo(DWORD, BASS_CHANNELINFO*) { return false; }
HDSP BASS_ChannelSetDSP(DWORD, DSPPROC*, void*, int) { return 0; }
bool BASS_ChannelPlay(DWORD, BOOL) { return false; }
bool BASS_ChannelPause(DWORD) { return false; }
bool BASS_ChannelStop(DWORD) { return false; }
DWORD BASS_ChannelIsActive(DWORD) { return BASS_ACTIVE_STOPPED; }
bool BASS_ChannelSetAttribute(DWORD, DWORD, float) { return false; }
QWORD BASS_ChannelGetLength(DWORD, DWORD) { return BASS_QWORD_ERROR; }
QWORD BASS_ChannelGetPosition(DWORD, DWORD) { return BASS_QWORD_ERROR; }
bool BASS_ChannelSetPosition(DWORD, QWORD, DWORD) { return false; }
double BASS_ChannelBytes2Seconds(DWORD, QWORD) { return -1.0; }
QWORD BASS_ChannelSeconds2Bytes(DWORD, double) { return BASS_QWORD_ERROR; }
DWORD BASS_ChannelGetData(DWORD, void*, DWORD) { return BASS_DWORD_ERROR; }
HENCODE BASS_Encode_Start(DWORD, const void*, DWORD, ENCODEPROC*, void*) { return 0; }
bool BASS_Encode_Write(DWORD, const void*, DWORD) { return false; }
bool BASS_Encode_Stop(DWORD) { return false; }
const char* TAGS_Read(DWORD, const char*) { return ""; }
