// Server state (placeholder records: the fields the host reads; the server issue
// extends them).
#pragma once
#include "core/msg.h"

struct edict_t;  // the game logic's entity (server/progs.h)
struct qsocket_t;

#define MAX_SCOREBOARD 16
#define MAX_MSGLEN 8000

struct server_t {
    int active;
    int paused;
};

struct client_t {
    int active;
    int spawned;
    qsocket_t *netconnection;
    sizebuf_t message;  // reliable messages
    unsigned char msgbuf[MAX_MSGLEN];
    edict_t *edict;
    char name[32];
    int colors;
    int old_frags;
};

struct server_static_t {
    int maxclients;
    int maxclientslimit;
    client_t *clients;
};

extern server_t sv;
extern server_static_t svs;

// svc message numbers the host writes.
#define svc_disconnect 2
#define svc_print 8
#define svc_stufftext 9
#define svc_updatename 13
#define svc_updatefrags 14
#define svc_updatecolors 17

void SV_Init();
void SV_ResetDatagram();
void SV_ProcessClients();
void SV_Physics();
void SV_SendAllClientMessages();
void Host_CheckForNewClients();
void SV_SetFrameTime(double frametime);       // the game logic's frame time
void SV_CallClientDisconnect(edict_t *ent);   // the game logic's ClientDisconnect with self = ent
