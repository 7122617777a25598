#include "sim/mdm/double_config.h"

#include <cwchar>
#include <mutex>
#include <sstream>

#include "sim/file_snapshot.h"
#include "sim/mdm/mdm_double_config.h"

namespace mdmdouble {
namespace {

std::set<std::string> failList(const sim::ScenarioSection *s)
{
    std::set<std::string> out;
    if (!s)
        return out;
    std::stringstream in(s->get("fail"));
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) {
            item.erase(0, item.find_first_not_of(' '));
            item.erase(item.find_last_not_of(' ') + 1);
            out.insert(item);
        }
    return out;
}

std::vector<uint8_t> parseHex(const std::string &text)
{
    std::vector<uint8_t> out;
    int hi = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (hi < 0)
            hi = v;
        else {
            out.push_back(uint8_t(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

void putString(std::vector<uint8_t> &out, const std::string &s)
{
    if (s.empty()) {
        out.push_back(0);
        return;
    }
    size_t n = s.size() + 1;
    if (n > 255)
        n = 255;
    out.push_back(uint8_t(n));
    for (size_t i = 0; i + 1 < n; ++i) {
        out.push_back(uint8_t(s[i]));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
}

void putU16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void putU32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}


DeviceConfig loadDevice(const sim::ScenarioSection &s, int number)
{
    DeviceConfig d;
    d.number = number;
    d.type = DWORD(s.getNumber("type", kStorageType));
    d.manufacturer = s.get("manufacturer");
    d.name = s.get("name");
    d.version = DWORD(s.getNumber("version", 0));
    d.hasFirmware = s.has("firmware");
    d.firmware = s.get("firmware");
    d.hasModel = s.has("model");
    d.model = s.get("model");
    d.propertyType = s.get("property_type", "bstr");
    d.mtp = s.get("mtp", "fields");
    if (d.mtp == "raw") {
        d.dataset = parseHex(s.get("mtp_raw"));
    } else {
        std::vector<uint8_t> &o = d.dataset;
        putU16(o, 100);         // StandardVersion
        putU32(o, 6);           // VendorExtensionID
        putU16(o, 100);         // VendorExtensionVersion
        putString(o, s.get("mtp_vendor_desc", "microsoft.com: 1.0;"));
        putU16(o, 0);           // FunctionalMode
        const uint16_t ops[] = {0x1001, 0x1002, 0x1003, 0x1004};
        putU32(o, 4);
        for (uint16_t op : ops)
            putU16(o, op);
        for (int i = 0; i < 4; ++i)  // events, properties, capture and playback formats
            putU32(o, 0);
        putString(o, s.get("mtp_manufacturer"));
        putString(o, s.get("mtp_model"));
        putString(o, s.get("mtp_version"));
        putString(o, s.get("mtp_serial"));
    }
    d.hasAnnounced = s.has("mtp_announced");
    d.announced = DWORD(s.getNumber("mtp_announced", 0));
    d.hasReturned = s.has("mtp_returned");
    d.returned = DWORD(s.getNumber("mtp_returned", 0));
    d.fail = failList(&s);
    // Whether it is plugged is the rig's to say, not part of what it is.
    for (const auto &kv : s.entries)
        if (kv.first != "present")
            d.identity += kv.first + "=" + kv.second + "\n";
    // FNV-1a over the section as written: stable for one section, and
    // different for any two that differ.
    uint32_t h = 2166136261u;
    for (unsigned char c : d.identity)
        h = (h ^ c) * 16777619u;
    wchar_t name[96];
    swprintf(name, 96, L"\\\\?\\simmtp#vid_0f3a#%08x#{6ac27878-a6fa-4155-ba85-f98f491d4f33}", unsigned(h));
    d.canonicalName = name;
    return d;
}

// The call log: appended to line by line. While the double has live objects
// one handle serves every line (an open and a close cost far more under Wine
// than the write); with none, each line opens and closes the file, so that a
// test may delete or read the log between sessions as before.
std::mutex g_logLock;
HANDLE g_log = INVALID_HANDLE_VALUE;
long g_logHolders = 0;

}  // namespace

CallLogHold::CallLogHold()
{
    std::lock_guard<std::mutex> lock(g_logLock);
    ++g_logHolders;
}

CallLogHold::~CallLogHold()
{
    std::lock_guard<std::mutex> lock(g_logLock);
    if (--g_logHolders == 0 && g_log != INVALID_HANDLE_VALUE) {
        CloseHandle(g_log);
        g_log = INVALID_HANDLE_VALUE;
    }
}

void LogCall(const std::string &line)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    HANDLE h = g_log;
    if (h == INVALID_HANDLE_VALUE) {
        h = CreateFileA(sim::MdmDoubleCallLogPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return;
    }
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
    if (g_logHolders > 0)
        g_log = h;
    else
        CloseHandle(h);
}

namespace {

// The scenario as last parsed, with what parsing it left: a scenario that
// cannot be read or parsed serves what was filled before the failure (the
// defaults at least), and says so in the log every time it is asked for.
struct Parsed {
    Config config;
    bool unreadable = false;
};

Parsed Parse(const SimFileSnapshot &file)
{
    Parsed p;
    if (!file.readable) {
        p.unreadable = true;
        return p;
    }
    Config *c = &p.config;
    try {
        sim::Scenario sc = sim::ParseScenario(std::string(file.data, file.size));
        if (const sim::ScenarioSection *m = sc.first("mdm")) {
            if (m->has("protocols")) {
                c->protocols.clear();
                std::stringstream in(m->get("protocols"));
                std::string item;
                while (std::getline(in, item, ','))
                    if (item.find_first_not_of(' ') != std::string::npos)
                        c->protocols.push_back(DWORD(std::stoul(item)));
            }
            c->acceptSeed = uint32_t(m->getNumber("accept_seed", 1));
            c->badProof = m->get("answer") == "bad_proof";
            c->surpriseRemoval = m->get("removal") == "surprise";
            c->fail = failList(m);
        }
        int n = 0;
        for (const sim::ScenarioSection *d : sc.all("mtp_device"))
            c->devices.push_back(loadDevice(*d, n++));
    } catch (...) {
        p.unreadable = true;
    }
    return p;
}

// Given back when the double is unloaded, as COM does between sessions.
struct Snapshot {
    SimFileSnapshot file{};
    ~Snapshot() { SimFileSnapshotFree(&file); }
};

std::mutex g_configLock;
Snapshot g_scenario;
std::shared_ptr<const Parsed> g_parsed;

std::shared_ptr<const Parsed> CurrentParse()
{
    std::lock_guard<std::mutex> lock(g_configLock);
    if (SimFileSnapshotRefresh(&g_scenario.file, sim::MdmDoubleScenarioPath().c_str()) || !g_parsed)
        g_parsed = std::make_shared<const Parsed>(Parse(g_scenario.file));
    return g_parsed;
}

}  // namespace

bool Config::lists(const DeviceConfig &device) const
{
    for (const DeviceConfig &d : devices)
        if (d.identity == device.identity)
            return true;
    return false;
}

std::shared_ptr<const Config> LoadConfig()
{
    std::shared_ptr<const Parsed> parsed = CurrentParse();
    if (parsed->unreadable)
        LogCall("config unreadable");
    return std::shared_ptr<const Config>(parsed, &parsed->config);
}

std::shared_ptr<const Config> CurrentConfig()
{
    std::shared_ptr<const Parsed> parsed = CurrentParse();
    return std::shared_ptr<const Config>(parsed, &parsed->config);
}

}  // namespace mdmdouble
