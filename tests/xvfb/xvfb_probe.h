// What the probe window of the Xvfb harness's own test looks like, shared by the probe program and
// the test that finds and photographs it.
#pragma once

// Its title once its first picture is on the screen; before that it is XVFB_PROBE_TITLE_EARLY.
constexpr char XVFB_PROBE_TITLE[] = "xvfb probe";
constexpr char XVFB_PROBE_TITLE_EARLY[] = "xvfb probe starting";
// Where it asks to be put, and its fixed size.
constexpr int XVFB_PROBE_X = 120;
constexpr int XVFB_PROBE_Y = 90;
constexpr int XVFB_PROBE_WIDTH = 400;
constexpr int XVFB_PROBE_HEIGHT = 300;
// The colour that fills it (0xRRGGBB); its text, in white, keeps to the middle.
constexpr unsigned XVFB_PROBE_RGB = 0x1E6FB0;
