// Placeholder network entry points; the network issue replaces them.
#include "net/net.h"

namespace {
unsigned char net_message_buffer[8192 + 8];
}
sizebuf_t net_message = {0, 0, net_message_buffer, (int)sizeof net_message_buffer, 0};
int net_activeconnections;

void NET_Init() {}
void NET_Shutdown() {}
void NET_Poll() {}
int NET_CanSendMessage(qsocket_t *) { return 0; }
int NET_SendMessage(qsocket_t *, sizebuf_t *) { return 1; }
int NET_GetMessage(qsocket_t *) { return 0; }
// The header defines the result as the number of clients that did not take the message, so 0 tells
// the caller that no client was left waiting.
int NET_SendToAll(sizebuf_t *, int) { return 0; }
void NET_Close(qsocket_t *) {}
