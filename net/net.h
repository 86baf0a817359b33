// Network API (placeholder interface: what the host calls).
#pragma once
#include "core/msg.h"

struct qsocket_t;

extern int net_activeconnections;

void NET_Init();
void NET_Shutdown();
void NET_Poll();
int NET_CanSendMessage(qsocket_t *sock);
int NET_SendMessage(qsocket_t *sock, sizebuf_t *data);
int NET_GetMessage(qsocket_t *sock);
int NET_SendToAll(sizebuf_t *data, int blocktime);  // number of clients that did not take it
void NET_Close(qsocket_t *sock);
