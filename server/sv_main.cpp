// Placeholder server entry points; the server issues replace them.
#include "server/server.h"

server_t sv;
server_static_t svs;

void SV_Init() {}
void SV_ResetDatagram() {}
void SV_ProcessClients() {}
void SV_Physics() {}
void SV_SendAllClientMessages() {}
void Host_CheckForNewClients() {}
void SV_SetFrameTime(double) {}
void SV_CallClientDisconnect(edict_t *) {}
