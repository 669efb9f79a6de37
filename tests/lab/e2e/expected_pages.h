#pragma once

// What quarn.exe prints for the lab's setups: the pages byte for byte, as the output pipe gets
// them (code page 1252, CR LF).

#include "tests/lab/e2e/lab_run.h"

#include <string>

inline const std::string desktop_info = crlf_lines({
    "========================================",
    "Speakers (Lab)",
    "    [M] Speakers (Lab) (ch=1)",
    "    [0] Speakers (ch=2)",
    "    [1]  (ch=2)",
    "    [2] Line In (ch=2)",
    "    [3] CD In (ch=2)",
    "    [4] Mic In (ch=2)",
    "",
    "========================================",
    "Headphones (Lab)",
    "    [M] Headphones (Lab) (ch=1)",
    "    [0] Headphones (ch=2)",
    "",
    "========================================",
    "Digital Output (Lab)",
    "    [M] Digital Output (Lab) (ch=1)",
    "",
    "========================================",
    "Microphone (Lab)",
    "    [M] Microphone (Lab) (ch=1)",
    "    [0] Mic In (ch=2)",
    "",
    "========================================",
    "Line In (Lab)",
    "    [M] Line In (Lab) (ch=1)",
    "    [0] Line In (ch=2)",
    "",
});

inline const std::string desktop_map = crlf_lines({
    "========================================",
    "Speakers (Lab)",
    "    <Playback "
    "Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,IDeviceTopology",
    "    [0]Speakers(00010000): Conn-PhysExt: KsJackDesc: <DFF21CE1-F70F-11D0-B917-00A0C9223196>",
    "        [0]Master Mute(00000001): Subunit: Mute: NODE-MUTE",
    "            [0]Master Volume(00000002): Subunit: Volume,PeakMeter,ParChDbLevel: NODE-VOLUME",
    "                [0]Sum(00000003): Subunit: : NODE-SUM",
    "                    [0]Wave(00000004): Subunit: Volume,PeakMeter,ParChDbLevel: NODE-VOLUME",
    "                        [0]Wave Mute(00000005): Subunit: Mute: NODE-MUTE",
    "                            [0]Wave Out(00010001): Conn-PhysInt: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                                [0]Wave Pin(00010000): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                    [1]Line Volume(00000006): Subunit: Volume,PeakMeter,ParChDbLevel: "
    "NODE-VOLUME",
    "                        [0]Line Mute(00000007): Subunit: Mute: NODE-MUTE",
    "                            [0]Line In(00010002): Conn-PhysExt: KsJackDesc: "
    "<DFF21FE3-F70F-11D0-B917-00A0C9223196>",
    "                                [0]Line Pin(00010000): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                    [2]CD Volume(00000008): Subunit: Volume,PeakMeter,ParChDbLevel: "
    "NODE-VOLUME",
    "                        [0]CD Mute(00000009): Subunit: Mute: NODE-MUTE",
    "                            [0]CD In(00010003): Conn-PhysExt: KsJackDesc: "
    "<DFF220E3-F70F-11D0-B917-00A0C9223196>",
    "                                [0]CD Pin(00010001): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                    [3]Mic Volume(0000000a): Subunit: Volume,PeakMeter,ParChDbLevel: "
    "NODE-VOLUME",
    "                        [0]Mic Mute(0000000b): Subunit: Mute: NODE-MUTE",
    "                            [0]Mic In(00010004): Conn-PhysExt: KsJackDesc: "
    "<DFF21BE1-F70F-11D0-B917-00A0C9223196>",
    "                                [0]Mic Pin(00010002): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "Headphones (Lab)",
    "    <Playback "
    "Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,IDeviceTopology",
    "    [0]Headphones(00010000): Conn-PhysExt: KsJackDesc: <DFF21CE2-F70F-11D0-B917-00A0C9223196>",
    "        [0]Headphone Mute(00000001): Subunit: Mute: NODE-MUTE",
    "            [0]Headphone Volume(00000002): Subunit: Volume,PeakMeter,ParChDbLevel: "
    "NODE-VOLUME",
    "                [0]Headphone Wave(00010001): Conn-PhysInt: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "                    [0]Wave Pin(00010000): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "Digital Output (Lab)",
    "    <Playback Device>:IAudioEndpointVolume[--],IAudioClient,IDeviceTopology",
    "    [0]SPDIF Out(00010000): Conn-PhysExt: KsJackDesc: <DFF21FE5-F70F-11D0-B917-00A0C9223196>",
    "        [0]SPDIF Pin(00010001): Conn-SoftIO: : <6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "Microphone (Lab)",
    "    <Recording "
    "Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,IDeviceTopology",
    "    [0]Mic In(00010000): Conn-PhysExt: KsJackDesc: <DFF21BE1-F70F-11D0-B917-00A0C9223196>",
    "        [0]Mic Boost(00000001): Subunit: Volume,PeakMeter,ParChDbLevel: NODE-VOLUME",
    "            [0]Capture Volume(00000002): Subunit: Volume,PeakMeter,ParChDbLevel: NODE-VOLUME",
    "                [0]Capture Mute(00000003): Subunit: Mute: NODE-MUTE",
    "                    [0]Input Select(00000004): Subunit: MuxIn: NODE-MUX",
    "                        [0]ADC(00000005): Subunit: : <4D837FE0-C555-11D0-8A2B-00A0C9255AC1>",
    "                            [0]Capture Pin(00010002): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "Line In (Lab)",
    "    <Recording Device>:IAudioEndpointVolume[V-],IAudioClient,IDeviceTopology",
    "    [0]Line In(00010001): Conn-PhysExt: KsJackDesc: <DFF21FE3-F70F-11D0-B917-00A0C9223196>",
    "        [0]Line Capture Volume(00000006): Subunit: Volume,PeakMeter,ParChDbLevel: NODE-VOLUME",
    "            [0]Input Select(00000004): Subunit: MuxIn: NODE-MUX",
    "                [0]ADC(00000005): Subunit: : <4D837FE0-C555-11D0-8A2B-00A0C9255AC1>",
    "                    [0]Capture Pin(00010002): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
});

inline const std::string usb_info = crlf_lines({
    "========================================",
    "Headset Earphone (Lab)",
    "    [M] Headset Earphone (Lab) (ch=1)",
    "    [0] Headset Earphone (ch=2)",
    "",
    "========================================",
    "Headset Microphone (Lab)",
    "    [M] Headset Microphone (Lab) (ch=1)",
    "    [0] Headset Microphone (ch=1)",
    "",
});

// The USB headset whose Feature Units are each one part with a volume and a mute.
inline const std::string feature_unit_info = crlf_lines({
    "========================================",
    "USB Headset Earphone (Lab)",
    "    [M] USB Headset Earphone (Lab) (ch=1)",
    "    [0] Headset Earphone (ch=2)",
    "",
    "========================================",
    "USB Headset Microphone (Lab)",
    "    [M] USB Headset Microphone (Lab) (ch=1)",
    "    [0] Headset Microphone (ch=1)",
    "",
});

inline const std::string feature_unit_map = crlf_lines({
    "========================================",
    "USB Headset Earphone (Lab)",
    "    <Playback Device>:IAudioEndpointVolume[VM],IAudioClient,IDeviceTopology",
    "    [0]Headset Earphone(00010000): Conn-PhysExt: : <DFF21CE2-F70F-11D0-B917-00A0C9223196>",
    "        [0]Feature Unit(00000001): Subunit: Volume,Mute,ParChDbLevel: NODE-VOLUME",
    "            [0]USB Streaming(00010001): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "USB Headset Microphone (Lab)",
    "    <Recording Device>:IAudioEndpointVolume[VM],IAudioClient,IDeviceTopology",
    "    [0]Headset Microphone(00010002): Conn-PhysExt: : <DFF21BE1-F70F-11D0-B917-00A0C9223196>",
    "        [0]Mic Feature Unit(00000002): Subunit: "
    "Volume,Mute,AutoGainControl,ParChDbLevel: NODE-VOLUME",
    "            [0]USB Capture(00010003): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
});

inline const std::string usb_map = crlf_lines({
    "========================================",
    "Headset Earphone (Lab)",
    "    <Playback "
    "Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,IDeviceTopology",
    "    [0]Headset Earphone(00010000): Conn-PhysExt: : <DFF21CE2-F70F-11D0-B917-00A0C9223196>",
    "        [0]Mute(00000002): Subunit: Mute: NODE-MUTE",
    "            [0]Volume(00000001): Subunit: Volume,ParChDbLevel: NODE-VOLUME",
    "                [0]USB Streaming(00010001): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
    "========================================",
    "Headset Microphone (Lab)",
    "    <Recording "
    "Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,IDeviceTopology",
    "    [0]Headset Microphone(00010002): Conn-PhysExt: : <DFF21BE1-F70F-11D0-B917-00A0C9223196>",
    "        [0]Mic Volume(00000003): Subunit: Volume,ParChDbLevel: NODE-VOLUME",
    "            [0]Mic Mute(00000004): Subunit: Mute: NODE-MUTE",
    "                [0]USB Capture(00010003): Conn-SoftIO: : "
    "<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
    "",
});

inline const std::string bluetooth_info = crlf_lines({
    "========================================",
    "Bluetooth Headphones (Lab)",
    "    [M] Bluetooth Headphones (Lab) (ch=1)",
    "",
    "========================================",
    "Bluetooth Headset (Lab)",
    "    [M] Bluetooth Headset (Lab) (ch=1)",
    "",
});

inline const std::string bluetooth_map = crlf_lines({
    "========================================",
    "Bluetooth Headphones (Lab)",
    "",
    "========================================",
    "Bluetooth Headset (Lab)",
    "",
});
