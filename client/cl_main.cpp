// Placeholder client entry points; the client module's own issue replaces them.
#include "client/client.h"

client_static_t cls;
client_state_t cl;

void CL_Init() {}
void CL_WriteToServer() {}
void CL_ReadFromServer() {}
void CL_DecayLights() {}
void CL_Disconnect() {
    if (cls.state == ca_connected) cls.state = ca_disconnected;
    cls.signon = 0;
}
void CL_NextDemo() {}
