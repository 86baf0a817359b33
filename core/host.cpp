// The host: brings every module up in order, runs the frame behind its abort
// point, handles errors and takes everything down once.
#include "core/host.h"
#include "client/chase.h"
#include "client/client.h"
#include "client/in_input.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "client/screen.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar_script.h"
#include "core/files.h"
#include "core/host_cmd.h"
#include "core/msg.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "renderer/draw.h"
#include "renderer/gl_model.h"
#include "renderer/render.h"
#include "renderer/vid.h"
#include "renderer/wad.h"
#include "server/progs.h"
#include "server/server.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

// Host_Init must finish before Host_Frame is called. Host_FilterTime decides whether enough time
// has passed and sets host_frametime; an accepted frame then runs commands, the server step if a
// server is active, client reading, drawing and sound. Host_Error and Host_EndGame leave a running
// frame by throwing HostAbort, which Host_RunFrame catches, so the next frame can start normally.
// The print and drop functions act on the shared host_client, which must be set before they are
// called.
hostparms_t host_parms;
int host_initialized;
// Hunk mark taken at the end of Host_Init. Host_ClearMemory frees what lies above it; zero means
// that start-up has not got that far.
int host_hunklevel;
// Sum of the times passed to Host_FilterTime, including refused calls. host_time instead grows by
// host_frametime, which may be scaled, clamped or fixed.
double realtime;
double host_frametime;
double host_time;
int host_framecount;
client_t *host_client;
unsigned char *host_basepal;
unsigned char *host_colormap;

// The variable's own identifier becomes its console name, so renaming one renames the other. The
// text first points at a literal and value starts at 0, so these variables must be registered
// before their values are used.
#define CVAR(name, value, archive, server) cvar_t name = {#name, (char *)value, archive, server, 0, nullptr, 0, nullptr}
CVAR(show_fps, "0", 1, 0);
CVAR(max_fps, "80", 1, 0);
CVAR(host_framerate, "0", 0, 0);
CVAR(slowmo, "1.0", 0, 0);
CVAR(host_speeds, "0", 0, 0);
CVAR(sys_ticrate, "0.05", 0, 0);
CVAR(serverprofile, "0", 0, 0);
CVAR(fraglimit, "0", 0, 1);
CVAR(timelimit, "0", 0, 1);
CVAR(teamplay, "0", 0, 1);
CVAR(samelevel, "0", 0, 0);
CVAR(noexit, "0", 0, 1);
CVAR(skill, "1", 0, 0);
CVAR(mod_turbo, "0", 0, 0);
CVAR(developer, "0", 0, 0);
CVAR(debug_textures_open, "0", 0, 0);
CVAR(debug_textures_fail, "0", 0, 0);
CVAR(deathmatch, "0", 0, 0);
CVAR(coop, "0", 0, 0);
CVAR(pausable, "1", 0, 0);
CVAR(temp1, "0", 0, 0);
CVAR(temp2, "0", 0, 0);
#undef CVAR

namespace {

// Thrown by Host_Error and Host_EndGame; caught by the frame that is running.
struct HostAbort {};

// Zero means that no handler is waiting, and Host_Error and Host_EndGame then call Sys_Error
// instead of throwing.
int frame_depth;       // inside Host_RunFrame's abort point
bool error_in_progress;
bool shutdown_done;
void (*shutdown_hook)();  // tests only: runs inside Host_Shutdown
double oldrealtime;    // time of the last accepted frame

// Which modules finished starting, so that a shutdown after an early fatal error
// leaves the others alone.
struct {
    bool net, video, sound, cdaudio, input;
} started;

// Profiling.
double profile_time;
int profile_frames;
// End of the last measured frame, from which the next frame's "server" time is counted.
double speeds_time3;

const char *const banner[8] = {
    " __  __ ___ ____      _    ____   ___  ____  _____\n",
    "|  \\/  |_ _|  _ \\    / \\  |  _ \\ / _ \\|  _ \\| ____|\n",
    "| |\\/| || || |_) |  / _ \\ | | | | | | | |_) |  _|\n",
    "| |  | || ||  _ <  / ___ \\| |_| | |_| |  _ <| |___\n",
    "|_|  |_|___|_| \\_\\/_/   \\_\\____/ \\___/|_| \\_\\_____|\n",
    "\n",
    "               M I R A D O R E\n",
    "\n",
};

// Takes all waiting lines, not just one per frame. Cbuf_Execute has already run in this frame, so
// the lines are only queued here.
void Host_GetConsoleCommands() {
    for (;;) {
        char *cmd = Sys_ConsoleInput();
        if (!cmd) break;
        Cbuf_AddText(cmd);
        Cbuf_AddText("\n");  // lines that arrive together stay separate commands
    }
}

void Host_ServerFrame() {
    SV_SetFrameTime(host_frametime);
    // The datagram is cleared before the steps that may write to it and sent at the end, so it
    // carries only this frame's data.
    SV_ResetDatagram();
    Host_CheckForNewClients();
    SV_ProcessClients();
    // With a single player slot, physics stands still while the keys go to something other than
    // the game. With more slots it runs on, because one player's console must not stop the others.
    if (!sv.paused && (svs.maxclients > 1 || key_dest == key_game)) SV_Physics();
    SV_SendAllClientMessages();
}

void Host_RunFrameSteps(float time) {
    rand();  // keeps the random sequence moving between frames

    // A refused call does nothing further; its time stays in realtime and counts towards the next
    // accepted frame.
    if (!Host_FilterTime(time)) return;

    Sys_PumpMessages();
    IN_JoystickButtons();
    Cbuf_Execute();
    NET_Poll();

    // With a server in this process the client's message goes out first, so the server step below
    // can already act on it. Otherwise it is sent after the console has been read.
    if (sv.active) CL_WriteToServer();
    Host_GetConsoleCommands();
    if (sv.active) Host_ServerFrame();
    if (!sv.active) CL_WriteToServer();

    host_time += host_frametime;

    if (cls.state == ca_connected) CL_ReadFromServer();

    double time1 = 0, time2 = 0;
    if (host_speeds.value) time1 = Sys_FloatTime();
    SCR_UpdateScreen();
    if (host_speeds.value) time2 = Sys_FloatTime();

    // Before sign-on is complete there is no view to hear from, so the sound update gets zero
    // vectors.
    if (cls.signon == SIGNONS) {
        S_Update(view_origin, view_forward, view_right, view_up);
        CL_DecayLights();
    } else {
        S_Update(vec3_origin, vec3_origin, vec3_origin, vec3_origin);
    }

    CDAudio_Update();

    if (host_speeds.value) {
        // Runs from the end of the previous measurement to the start of drawing, so "server" also
        // includes the time between frames and the input and network work.
        int pass1 = (int)((time1 - speeds_time3) * 1000);
        speeds_time3 = Sys_FloatTime();
        int pass2 = (int)((time2 - time1) * 1000);
        int pass3 = (int)((speeds_time3 - time2) * 1000);
        Con_Printf("%3i tot %3i server %3i gfx %3i snd\n", pass1 + pass2 + pass3, pass1, pass2, pass3);
    }
    host_framecount++;
}

// A palette or colour map from the game folder, checked for its length.
unsigned char *LoadTable(const char *name, int length) {
    unsigned char *data = COM_LoadHunkFile(name);
    // com_filesize still belongs to this load here, and any later find would overwrite it. A
    // longer file is accepted.
    if (!data || com_filesize < length) Sys_Error("Couldn't load %s", name);
    return data;
}

}  // namespace

// ---------------------------------------------------------------- start-up

void Host_InitMaxClients() {
    svs.maxclients = 1;
    int i = COM_CheckParm("-dedicated");
    if (i) {
        cls.state = ca_dedicated;
        svs.maxclients = i != com_argc - 1 ? Com_atoi(com_argv[i + 1]) : 8;
    } else {
        cls.state = ca_disconnected;
    }
    i = COM_CheckParm("-listen");
    if (i) {
        if (cls.state == ca_dedicated) Sys_Error("Only one of -dedicated or -listen can be specified");
        svs.maxclients = i != com_argc - 1 ? Com_atoi(com_argv[i + 1]) : 8;
    }
    if (svs.maxclients < 1)
        svs.maxclients = 8;
    else if (svs.maxclients > MAX_SCOREBOARD)
        svs.maxclients = MAX_SCOREBOARD;

    // At least 8 slots are allocated even for one player, and maxclientslimit records how many
    // exist. The array is allocated once, at start-up.
    svs.maxclientslimit = svs.maxclients < 8 ? 8 : svs.maxclients;
    svs.clients = (client_t *)Hunk_AllocName(svs.maxclientslimit * (int)sizeof(client_t), "clients");
    Cvar_SetValue("deathmatch", svs.maxclients > 1 ? 1.0f : 0.0f);
}

// The cvars are registered before Host_InitMaxClients, because that function sets deathmatch by
// name.
void Host_InitLocal() {
    Host_InitCommands();
    for (cvar_t *v : {&show_fps, &max_fps, &host_framerate, &slowmo, &host_speeds, &sys_ticrate, &serverprofile,
                      &fraglimit, &timelimit, &teamplay, &samelevel, &noexit, &skill, &mod_turbo, &developer,
                      &debug_textures_open, &debug_textures_fail, &deathmatch, &coop, &pausable, &temp1, &temp2})
        Cvar_RegisterVariable(v);
    Host_InitMaxClients();
    host_time = 1.0;
}

// The argument list must be set up before this call, because -minmemory is looked up before
// com_argc and com_argv are assigned. Of the modules, memory comes first, since later steps
// allocate from the hunk.
void Host_Init(hostparms_t *parms) {
    int minimum = (com_mpack2 || com_mpack1) ? HOST_MIN_MEMORY_MPACK : HOST_MIN_MEMORY;
    // -minmemory uses no more than the minimum, never more than the block holds.
    if (COM_CheckParm("-minmemory") && parms->memsize > minimum) parms->memsize = minimum;

    // Copied after the -minmemory cut, so host_parms and Memory_Init agree on the size.
    host_parms = *parms;
    if (host_parms.memsize < minimum)
        Sys_Error("Only %4.1f megs of memory available, can't execute game", host_parms.memsize / (float)0x100000);

    com_argc = parms->argc;
    com_argv = parms->argv;

    Memory_Init(parms->membase, parms->memsize);
    Cbuf_Init();
    Cmd_Init();
    V_Init();
    Chase_Init();
    // Builds the search path, so file loading such as that of gfx.wad has to come after it.
    COM_Init(parms->basedir);
    Host_InitLocal();
    W_LoadWadFile("gfx.wad");
    Key_Init();
    Con_Init();
    Menu_Init();
    PR_Init();
    Mod_Init();
    NET_Init();
    // Each flag is set right after its module's start returns, so Host_Shutdown does not touch a
    // module whose start did not finish.
    started.net = true;
    SV_Init();
    Cvar_InitCommands();
    Menu_ScanExtraMaps();

    Con_Printf("Exe: 02:09:11 Oct 17 2002\n");
    if (parms->memsize) Con_Printf("%4.1f megabyte heap\n", parms->memsize / (1024 * 1024.0));

    R_InitNoTexture();
    for (const char *line : banner) Con_Printf("%s", line);

    // A dedicated server skips this whole block, and its video, sound, cdaudio and input flags
    // stay false.
    if (cls.state != ca_dedicated) {
        host_basepal = LoadTable("gfx/palette.lmp", 768);
        host_colormap = LoadTable("gfx/colormap.lmp", 256 * 64);
        // The video module's shutdown copes with a start that failed half-way (a window
        // or display mode to give back), so it counts as started once it was entered.
        started.video = true;
        VID_Init(host_basepal);
        Draw_Startup();
        SCR_Init();
        R_Init();
        S_Init();
        started.sound = true;
        CDAudio_Init();
        started.cdaudio = true;
        Sbar_Init();
        CL_Init();
        IN_Init();
        started.input = true;
    }

    Cbuf_InsertText("exec korvo.rc\n");

    // The empty block marks the end of the permanent part of the hunk. Anything that must outlive
    // Host_ClearMemory has to be allocated before this point.
    Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
    host_hunklevel = Hunk_LowMark();

    // Set last, so a start that failed half-way cannot overwrite config.cfg with incomplete
    // settings.
    host_initialized = 1;
    Sys_Printf("========Korvo Initialized=========\n");
}

// ---------------------------------------------------------------- frames

void Host_ResetFrameClock() {
    realtime = 0;
    oldrealtime = 0;
}

bool Host_FilterTime(float time) {
    realtime += time;

    // Also keeps the division below from dividing by zero.
    if (max_fps.value < 1) Cvar_SetValue("max_fps", 80);

    // At 80 frames a second the gap is 0.0125 s. Calls of 0.005 s are refused at 0.005 and 0.010
    // and accepted at 0.015, and that frame covers the full 0.015 s. A timedemo is not limited.
    if (!cls.timedemo && realtime - oldrealtime < 1.0 / max_fps.value) return false;

    // A slowmo of 0 counts as normal speed rather than as a standstill.
    if (slowmo.value)
        host_frametime = (realtime - oldrealtime) * slowmo.value;
    else
        host_frametime = realtime - oldrealtime;
    oldrealtime = realtime;

    if (host_framerate.value > 0) {
        // The value is seconds per frame, not frames per second: 0.05 moves the game 50 ms each
        // frame. It replaces slowmo and is not clamped.
        host_frametime = host_framerate.value;
    } else {
        // After a stall of 2 seconds the game moves on by only 0.1 s, so one step never becomes
        // too large for the simulation.
        if (host_frametime > 0.1) host_frametime = 0.1;
        if (host_frametime < 0.001) host_frametime = 0.001;
    }
    return true;
}

void Host_RunFrame(float time) {
    // The destructor lowers the depth on a throw as well. Otherwise a later error outside a frame
    // would throw with nobody to catch it.
    struct Armed {
        Armed() { frame_depth++; }
        ~Armed() { frame_depth--; }
    } armed;
    try {
        Host_RunFrameSteps(time);
    } catch (const HostAbort &) {
        // the game ended: the engine carries on at its console
    }
}

void Host_Frame(float time) {
    if (!serverprofile.value) {
        Host_RunFrame(time);
        return;
    }
    double time1 = Sys_FloatTime();
    Host_RunFrame(time);
    double time2 = Sys_FloatTime();

    profile_time += time2 - time1;
    // Refused frames count among the 1000 too, because Host_RunFrame returns early for them. A
    // total of 2.5 s over 1000 calls is 2.5 ms each, printed as 2.
    if (++profile_frames < 1000) return;
    int m = (int)(profile_time * 1000 / profile_frames);
    profile_time = 0;
    profile_frames = 0;
    int c = 0;
    for (int i = 0; i < svs.maxclients; i++)
        if (svs.clients[i].active) c++;
    Con_Printf("serverprofile: %2i clients %2i msec\n", c, m);
}

// ---------------------------------------------------------------- errors

void Host_Error(const char *fmt, ...) {
    char string[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(string, sizeof string, fmt, ap);
    va_end(ap);

    // No frame to return to (start-up, shutdown): nothing can carry on.
    if (!frame_depth || shutdown_done) Sys_Error("Host_Error: %s\n", string);

    // Catches an error raised by the clean-up below, which would otherwise start the same clean-up
    // again.
    if (error_in_progress) Sys_Error("Host_Error: recursively entered");
    error_in_progress = true;

    SCR_EndLoadingPlaque();
    Con_Printf("Host_Error: %s\n", string);

    if (sv.active) Host_ShutdownServer(false);

    // A dedicated server has no local client to fall back to, so the error is fatal there.
    if (cls.state == ca_dedicated) Sys_Error("Host_Error: %s\n", string);

    CL_Disconnect();
    // -1 stops the demo sequence, so an error does not lead straight into the next demo as
    // Host_EndGame can.
    cls.demo_number = -1;
    // Must be cleared before the throw, or the next error in a later frame would pass for a
    // recursive one.
    error_in_progress = false;
    throw HostAbort();
}

// The orderly counterpart of Host_Error: it shuts down the server in the same way but goes on with
// the next demo if a demo sequence is running.
void Host_EndGame(const char *fmt, ...) {
    char string[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(string, sizeof string, fmt, ap);
    va_end(ap);

    if (!frame_depth || shutdown_done) Sys_Error("Host_EndGame: %s\n", string);

    Con_DPrintf("Host_EndGame: %s\n", string);
    if (sv.active) Host_ShutdownServer(false);
    if (cls.state == ca_dedicated) Sys_Error("Host_EndGame: %s\n", string);

    if (cls.demo_number != -1)
        CL_NextDemo();
    else
        CL_Disconnect();
    throw HostAbort();
}

// ---------------------------------------------------------------- clients

void Host_ClientPrintf(const char *fmt, ...) {
    char string[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(string, sizeof string, fmt, ap);
    va_end(ap);
    MSG_WriteByte(&host_client->message, svc_print);
    MSG_WriteString(&host_client->message, string);
}

void Host_BroadcastPrintf(const char *fmt, ...) {
    char string[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(string, sizeof string, fmt, ap);
    va_end(ap);
    for (int i = 0; i < svs.maxclients; i++) {
        client_t *c = &svs.clients[i];
        // Clients that are connected but have not spawned yet do not get the text.
        if (c->active && c->spawned) {
            MSG_WriteByte(&c->message, svc_print);
            MSG_WriteString(&c->message, string);
        }
    }
}

void Host_ClientStuffText(const char *fmt, ...) {
    char string[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(string, sizeof string, fmt, ap);
    va_end(ap);
    MSG_WriteByte(&host_client->message, svc_stufftext);
    MSG_WriteString(&host_client->message, string);
}

// With crash set, the client is neither told nor reported to the game logic, and only the slot is
// released. Call it once for an active client, because it lowers net_activeconnections each time.
void Host_DropClient(bool crash) {
    if (!crash) {
        // The goodbye is sent at once rather than left in the buffer, because the connection is
        // closed just below.
        if (NET_CanSendMessage(host_client->netconnection)) {
            MSG_WriteByte(&host_client->message, svc_disconnect);
            NET_SendMessage(host_client->netconnection, &host_client->message);
        }
        if (sv.active && host_client->edict && host_client->spawned) SV_CallClientDisconnect(host_client->edict);
        Sys_Printf("Client %s removed\n", host_client->name);
    }

    NET_Close(host_client->netconnection);
    host_client->netconnection = nullptr;
    // Cleared before the loop below, so the dropped slot gets no messages itself.
    host_client->active = 0;
    host_client->name[0] = 0;
    host_client->old_frags = -999999;
    net_activeconnections--;

    // host_client must point into svs.clients for this to be a slot number. The remaining clients
    // then get an empty name, 0 frags and colour 0 for that slot.
    int slot = (int)(host_client - svs.clients);
    for (int i = 0; i < svs.maxclients; i++) {
        client_t *c = &svs.clients[i];
        if (!c->active) continue;
        MSG_WriteByte(&c->message, svc_updatename);
        MSG_WriteByte(&c->message, slot);
        MSG_WriteString(&c->message, "");
        MSG_WriteByte(&c->message, svc_updatefrags);
        MSG_WriteByte(&c->message, slot);
        MSG_WriteShort(&c->message, 0);
        MSG_WriteByte(&c->message, svc_updatecolors);
        MSG_WriteByte(&c->message, slot);
        MSG_WriteByte(&c->message, 0);
    }
}

void Host_ShutdownServer(bool crash) {
    if (!sv.active) return;
    // Cleared first, so a nested call, for example from CL_Disconnect, returns at once.
    // Host_DropClient sees it too and does not call SV_CallClientDisconnect during a shutdown.
    sv.active = 0;

    if (cls.state == ca_connected) CL_Disconnect();

    // Give the reliable messages up to three seconds to go out.
    double start = Sys_FloatTime();
    int count;
    // A sent message is cleared and not counted again. A blocked connection is read from so that
    // it can become ready, and it keeps the loop going until nothing is blocked or the time is up.
    do {
        count = 0;
        for (int i = 0; i < svs.maxclients; i++) {
            host_client = &svs.clients[i];
            if (host_client->active && host_client->message.cursize) {
                if (NET_CanSendMessage(host_client->netconnection)) {
                    NET_SendMessage(host_client->netconnection, &host_client->message);
                    SZ_Clear(&host_client->message);
                } else {
                    NET_GetMessage(host_client->netconnection);
                    count++;
                }
            }
        }
        if (Sys_FloatTime() - start > 3.0) break;
    } while (count);

    unsigned char message[4];
    sizebuf_t buf = {0, 0, message, (int)sizeof message, 0};
    MSG_WriteByte(&buf, svc_disconnect);
    count = NET_SendToAll(&buf, 5);
    if (count) Con_Printf("Host_ShutdownServer: NET_SendToAll failed for %u clients\n", (unsigned)count);

    for (int i = 0; i < svs.maxclients; i++) {
        host_client = &svs.clients[i];
        if (host_client->active) Host_DropClient(crash);
    }

    sv = server_t{};
    // Runs to maxclientslimit, not maxclients, so slots above the current player count are emptied
    // as well.
    for (int i = 0; i < svs.maxclientslimit; i++) svs.clients[i] = client_t{};
}

void Host_ClearMemory() {
    Con_DPrintf("Clearing memory\n");
    // The models are cleared before the hunk they may lie in is freed.
    Mod_ClearAll();
    // A zero mark means that start-up is not finished, and freeing down to it would take away the
    // permanent data.
    if (host_hunklevel) Hunk_FreeToLowMark(host_hunklevel);
    cls.signon = 0;
    // Both states are replaced whole, so they keep no pointers into the freed part of the hunk.
    sv = server_t{};
    cl = client_state_t{};
}

// ---------------------------------------------------------------- shutdown

void Host_WriteConfig() {
    if (!host_initialized || cls.state == ca_dedicated) return;
    // com_gamedir holds up to 1023 characters; with "/config.cfg" and the terminator that makes
    // 1035 bytes, which fit in 1040.
    char name[1024 + 16];
    snprintf(name, sizeof name, "%s/config.cfg", com_gamedir);
    FILE *f = fopen(name, "w");
    if (!f) {
        Con_Printf("Couldn't write config.cfg.\n");
        return;
    }
    Key_WriteBindings(f);
    Cvar_WriteVariables(f);
    fclose(f);
}

void Host_SetShutdownHook(void (*hook)()) { shutdown_hook = hook; }

void Host_Shutdown() {
    if (shutdown_done) {
        const char msg[] = "recursive shutdown\n";
        // Written straight to standard output, because the console may already be down. The
        // terminator is left out.
        ssize_t w = write(STDOUT_FILENO, msg, sizeof msg - 1);
        (void)w;
        return;
    }
    // Set before any other work, so an error during the shutdown that leads back here stops at the
    // test above. It also makes Host_Error and Host_EndGame fatal from now on.
    shutdown_done = true;
    if (shutdown_hook) shutdown_hook();

    updates_disabled = 1;
    // The settings are saved while all modules are still up, so a failure in one of the shutdowns
    // below does not lose them.
    Host_WriteConfig();

    if (started.cdaudio) CDAudio_Shutdown();
    if (started.net) NET_Shutdown();
    if (started.sound) S_Shutdown();
    if (started.input) IN_Shutdown();
    if (cls.state != ca_dedicated && started.video) VID_Shutdown();
    Con_CloseDebugLog();
}
