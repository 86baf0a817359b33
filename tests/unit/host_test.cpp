// The host: player slots, frame-time filtering, the abort point, the client
// print helpers, dropping a client and writing the configuration.
#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "server/server.h"
#include "support/core_fatal.h"
#include "support/core_run.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// A host with its memory, cvars and commands, as far as the tests need it.
struct HostFixture : ::testing::Test {
    // One memory block for the whole program: the cvars and commands registered
    // by the host keep their zone strings across the cases, as in the engine.
    static TestMemory &Memory() {
        static TestMemory memory(16 << 20);
        static bool started = [] {
            FatalErrorsThrow guard;
            Cbuf_Init();
            Cmd_Init();
            return true;
        }();
        (void)started;
        return memory;
    }
    void Start(const std::vector<std::string> &args) {
        Memory();
        SetCommandLine(args);
        FatalErrorsThrow guard;
        Host_InitLocal();
    }
    void SetUp() override { Start({}); }
    void TearDown() override {
        Cvar_Set("max_fps", "80");
        Cvar_Set("host_framerate", "0");
        Cvar_Set("slowmo", "1.0");
        cls = client_static_t{};
        sv = server_t{};
        host_initialized = 0;
        Host_ResetFrameClock();
    }
};

TEST_F(HostFixture, PlayerSlotsFromTheCommandLine) {
    struct { std::vector<std::string> args; int maxclients, limit, deathmatch, state; } cases[] = {
        {{"-dedicated"}, 8, 8, 1, ca_dedicated},
        {{"-dedicated", "0"}, 8, 8, 1, ca_dedicated},
        {{"-dedicated", "40"}, 16, 16, 1, ca_dedicated},
        {{"-dedicated", "1"}, 1, 8, 0, ca_dedicated},
        {{"-listen", "2"}, 2, 8, 1, ca_disconnected},
        {{"-listen"}, 8, 8, 1, ca_disconnected},
        {{"-listen", "12"}, 12, 12, 1, ca_disconnected},
        {{}, 1, 8, 0, ca_disconnected},
    };
    for (auto &c : cases) {
        Start(c.args);
        EXPECT_EQ(svs.maxclients, c.maxclients);
        EXPECT_EQ(svs.maxclientslimit, c.limit);
        EXPECT_EQ(Cvar_VariableValue("deathmatch"), c.deathmatch);
        EXPECT_EQ(cls.state, c.state);
        EXPECT_EQ(host_time, 1.0);
        ASSERT_NE(svs.clients, nullptr);
        EXPECT_EQ(svs.clients[c.limit - 1].active, 0);
    }
    SetCommandLine({"-dedicated", "-listen", "4"});
    EXPECT_EQ(FatalText(Host_InitMaxClients), "Only one of -dedicated or -listen can be specified");
}

TEST_F(HostFixture, FrameTimeFiltering) {
    struct Case {
        const char *what;
        const char *max_fps, *framerate, *slowmo;
        float elapsed;
        bool accepted;
        double frametime;
    } cases[] = {
        {"normal", "80", "0", "1.0", 0.02f, true, 0.02},
        {"too soon for 80 fps", "80", "0", "1.0", 0.005f, false, 0},
        {"long frame clamped", "80", "0", "1.0", 3.0f, true, 0.1},
        {"short frame clamped", "20000", "0", "1.0", 0.0001f, true, 0.001},
        {"fixed frame rate", "80", "0.5", "3", 0.02f, true, 0.5},
        {"slow motion", "80", "0", "0.5", 0.04f, true, 0.02},
        {"slowmo 0 is unscaled", "80", "0", "0", 0.04f, true, 0.04},
    };
    for (auto &c : cases) {
        Host_ResetFrameClock();
        Cvar_Set("max_fps", c.max_fps);
        Cvar_Set("host_framerate", c.framerate);
        Cvar_Set("slowmo", c.slowmo);
        host_frametime = -1;
        bool accepted = Host_FilterTime(c.elapsed);
        EXPECT_EQ(accepted, c.accepted) << c.what;
        EXPECT_NEAR(realtime, c.elapsed, 1e-7) << c.what;  // real time always advances
        if (c.accepted)
            EXPECT_NEAR(host_frametime, c.frametime, 1e-6) << c.what;
        else
            EXPECT_EQ(host_frametime, -1) << c.what;
    }
    // A refused frame's time counts towards the next one.
    Host_ResetFrameClock();
    Cvar_Set("max_fps", "80");
    Cvar_Set("host_framerate", "0");
    Cvar_Set("slowmo", "1.0");
    EXPECT_FALSE(Host_FilterTime(0.005f));
    EXPECT_TRUE(Host_FilterTime(0.010f));
    EXPECT_NEAR(host_frametime, 0.015, 1e-6);
    // max_fps below 1 is put back to 80.
    Cvar_Set("max_fps", "0");
    Host_FilterTime(0.02f);
    EXPECT_EQ(Cvar_VariableValue("max_fps"), 80);
    // A time demo takes every frame.
    cls.timedemo = 1;
    EXPECT_TRUE(Host_FilterTime(0.0001f));
}

int counted;
void Count_f() { counted++; }
void Fail_f() { Host_Error("bad %s", "thing"); }
void EndGame_f() { Host_EndGame("server went away"); }

TEST_F(HostFixture, HostErrorEndsTheFrameAndTheEngineCarriesOn) {
    Cmd_AddCommand("count", Count_f);
    Cmd_AddCommand("fail", Fail_f);
    Cmd_AddCommand("endgame", EndGame_f);
    cls.state = ca_connected;
    cls.demo_number = 3;
    counted = 0;
    int frames = host_framecount;
    Cbuf_AddText("count\nfail\ncount\n");
    Host_RunFrame(0.1f);
    EXPECT_EQ(counted, 1);                      // the command after the error did not run in this frame
    EXPECT_EQ(host_framecount, frames);          // the frame ended at the abort point
    EXPECT_EQ(cls.demo_number, -1);              // the demo loop stops
    EXPECT_EQ(cls.state, ca_disconnected);
    Host_RunFrame(0.1f);                         // the next frame runs normally
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(host_framecount, frames + 1);

    // Ending a game does not stop the demo loop.
    cls.demo_number = 2;
    Cbuf_AddText("endgame\n");
    Host_RunFrame(0.1f);
    EXPECT_EQ(cls.demo_number, 2);
    EXPECT_EQ(host_framecount, frames + 1);
}

TEST_F(HostFixture, HostErrorWithoutAFrameOrOnADedicatedServerIsFatal) {
    EXPECT_EQ(FatalText([] { Host_Error("during start-up"); }), "Host_Error: during start-up\n");
    EXPECT_EQ(FatalText([] { Host_EndGame("during start-up"); }), "Host_EndGame: during start-up\n");
    Cmd_AddCommand("endgame", EndGame_f);
    cls.state = ca_dedicated;
    cls.demo_number = -1;
    Cbuf_AddText("endgame\n");
    EXPECT_EQ(FatalText([] { Host_RunFrame(0.1f); }), "Host_EndGame: server went away\n");
    // The recursion guard: a host error while one is handled (here: the dedicated
    // server's fatal error, which returns into the test) is fatal.
    Cmd_AddCommand("fail", Fail_f);
    Cbuf_AddText("fail\n");
    EXPECT_EQ(FatalText([] { Host_RunFrame(0.1f); }), "Host_Error: bad thing\n");
    cls.state = ca_disconnected;
    Cbuf_AddText("fail\n");
    EXPECT_EQ(FatalText([] { Host_RunFrame(0.1f); }), "Host_Error: recursively entered");
}

void SetUpClients(int n) {
    for (int i = 0; i < n; i++) {
        client_t &c = svs.clients[i];
        c.active = 1;
        c.spawned = i != 2;
        snprintf(c.name, sizeof c.name, "p%d", i);
        c.message = {0, 0, c.msgbuf, (int)sizeof c.msgbuf, 0};
    }
}

std::vector<unsigned char> Reliable(int i) {
    sizebuf_t &m = svs.clients[i].message;
    return {m.data, m.data + m.cursize};
}

TEST_F(HostFixture, ClientPrintHelpers) {
    Start({"-listen", "4"});
    SetUpClients(3);
    host_client = &svs.clients[1];
    Host_ClientPrintf("hi %d", 5);
    Host_ClientStuffText("cmd\n");
    EXPECT_EQ(Reliable(1), (std::vector<unsigned char>{8, 'h', 'i', ' ', '5', 0, 9, 'c', 'm', 'd', '\n', 0}));
    EXPECT_TRUE(Reliable(0).empty());
    Host_BroadcastPrintf("all");
    EXPECT_EQ(Reliable(0), (std::vector<unsigned char>{8, 'a', 'l', 'l', 0}));
    EXPECT_TRUE(Reliable(2).empty());  // not spawned yet
    std::string big(3000, 'x');
    host_client = &svs.clients[0];
    SZ_Clear(&host_client->message);
    Host_ClientPrintf("%s", big.c_str());
    EXPECT_EQ(host_client->message.cursize, 1 + 1023 + 1);  // cut to the 1024-byte buffer
}

TEST_F(HostFixture, DroppingAClientTellsTheOthers) {
    Start({"-listen", "4"});
    SetUpClients(3);
    svs.clients[1].old_frags = 7;
    host_client = &svs.clients[1];
    Host_DropClient(true);
    EXPECT_EQ(svs.clients[1].active, 0);
    EXPECT_STREQ(svs.clients[1].name, "");
    EXPECT_EQ(svs.clients[1].old_frags, -999999);
    const std::vector<unsigned char> gone = {13, 1, 0, 14, 1, 0, 0, 17, 1, 0};
    EXPECT_EQ(Reliable(0), gone);
    EXPECT_EQ(Reliable(2), gone);
    EXPECT_TRUE(Reliable(1).empty());
}

TEST_F(HostFixture, ShuttingTheServerDownClearsEverySlot) {
    Start({"-listen", "4"});
    SetUpClients(3);
    sv.active = 1;
    Host_ShutdownServer(false);
    EXPECT_EQ(sv.active, 0);
    for (int i = 0; i < svs.maxclientslimit; i++) {
        EXPECT_EQ(svs.clients[i].active, 0);
        EXPECT_EQ(svs.clients[i].message.cursize, 0);
    }
    Host_ShutdownServer(false);  // nothing active: nothing happens
}

TEST_F(HostFixture, ConfigIsWrittenOnlyByAnInitialisedClient) {
    TempFolder dir;
    snprintf(com_gamedir, sizeof com_gamedir, "%s", dir.path.c_str());
    cls.state = ca_disconnected;
    host_initialized = 0;
    Host_WriteConfig();
    EXPECT_FALSE(dir.Exists("config.cfg"));
    host_initialized = 1;
    cls.state = ca_dedicated;
    Host_WriteConfig();
    EXPECT_FALSE(dir.Exists("config.cfg"));
    cls.state = ca_disconnected;
    Host_WriteConfig();
    EXPECT_TRUE(dir.Exists("config.cfg"));
    snprintf(com_gamedir, sizeof com_gamedir, "%s/missing", dir.path.c_str());
    Host_WriteConfig();  // only prints
    com_gamedir[0] = 0;
}

TEST_F(HostFixture, ClearMemoryFreesBackToTheHostLevel) {
    host_hunklevel = Hunk_LowMark();
    Hunk_AllocName(5000, "level");
    cls.signon = 4;
    sv.active = 1;
    Host_ClearMemory();
    EXPECT_EQ(Hunk_LowMark(), host_hunklevel);
    EXPECT_EQ(cls.signon, 0);
    EXPECT_EQ(sv.active, 0);
    host_hunklevel = 0;
}

// A clock the frames move: each "tick" command, run in the frame's command step,
// advances it 3.5 ms; nothing else moves it.
uint64_t report_ticks;
uint64_t ReportCounter() { return report_ticks; }
void Tick_f() { report_ticks += 3500; }

std::string RunFrames(int n) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < n; i++) {
        Cbuf_AddText("tick\n");
        Host_Frame(0.1f);
    }
    return testing::internal::GetCapturedStdout();
}

TEST_F(HostFixture, ServerProfileAndFrameSpeedReports) {
    Cmd_AddCommand("tick", Tick_f);
    Sys_SetClockSource(ReportCounter, 1000000);
    Sys_InitClock();
    cls.state = ca_disconnected;
    sys_dedicated = 1;  // console prints reach standard output

    // The profile reports the mean frame time once per 1000 frames.
    Cvar_Set("serverprofile", "1");
    EXPECT_EQ(RunFrames(999), "");
    EXPECT_EQ(RunFrames(1), "serverprofile:  0 clients  3 msec\n");
    EXPECT_EQ(RunFrames(999), "");
    Cvar_Set("serverprofile", "0");

    // Frame speeds: the command step falls between the previous frame's last stamp and
    // this frame's first, so it counts as server time.
    Cvar_Set("host_speeds", "1");
    RunFrames(1);  // measured from a stamp taken before the switch
    EXPECT_EQ(RunFrames(2), "  3 tot   3 server   0 gfx   0 snd\n  3 tot   3 server   0 gfx   0 snd\n");
    Cvar_Set("host_speeds", "0");

    sys_dedicated = 0;
    Sys_SetClockSource(nullptr, 0);
    Sys_InitClock();
}

}  // namespace

namespace {

// Kept last: once the host is shut down it stays down in this process.
TEST_F(HostFixture, ShutdownRunsOnce) {
    Host_Shutdown();
    testing::internal::CaptureStdout();
    Host_Shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "recursive shutdown\n");
    // After shutdown no frame can catch a host error: it is fatal.
    Cmd_AddCommand("fail", Fail_f);
    Cbuf_AddText("fail\n");
    EXPECT_EQ(FatalText([] { Host_RunFrame(0.1f); }), "Host_Error: bad thing\n");
}

}  // namespace
