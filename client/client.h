// Client state (placeholder records: the fields the host and the system layer read;
// the client module's own issue extends them).
#pragma once

enum cactive_t { ca_dedicated = 0, ca_disconnected = 1, ca_connected = 2 };

#define SIGNONS 4  // signon messages before the level is fully entered

struct client_static_t {
    int state;        // cactive_t
    int signon;       // 0..SIGNONS
    int demo_number;  // -1 when the demo loop is stopped
    int timedemo;
};

struct client_state_t {
    double time;       // client clock in seconds
    int intermission;  // 0 none, 1 intermission, 2 finale, 3 cutscene
    int paused;
    int maxclients;
};

extern client_static_t cls;
extern client_state_t cl;

void CL_Init();
void CL_WriteToServer();
void CL_ReadFromServer();
void CL_DecayLights();
void CL_Disconnect();
void CL_NextDemo();
