#include "sim/rig/kernel_service.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "sim/rig/rig.h"

namespace sim {
namespace {

class ScHandle {
public:
    explicit ScHandle(SC_HANDLE h = nullptr) : h_(h) {}
    ~ScHandle()
    {
        if (h_)
            CloseServiceHandle(h_);
    }
    ScHandle(const ScHandle &) = delete;
    ScHandle &operator=(const ScHandle &) = delete;
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

std::string Failed(const std::string &what) { return what + " failed, error " + std::to_string(GetLastError()); }

std::string Target(const char *driverFile)
{
    char dir[MAX_PATH];
    UINT n = GetSystemDirectoryA(dir, sizeof(dir));
    if (n == 0 || n >= sizeof(dir))
        throw std::runtime_error(Failed("GetSystemDirectoryA"));
    return std::string(dir) + "\\drivers\\" + driverFile;
}

// A service changes state within a second or two; ten seconds at most.
bool WaitForState(SC_HANDLE service, DWORD state)
{
    for (int i = 0; i < 200; ++i) {
        SERVICE_STATUS status;
        if (!QueryServiceStatus(service, &status))
            return false;
        if (status.dwCurrentState == state)
            return true;
        Sleep(50);
    }
    return false;
}

}  // namespace

void StartKernelService(const char *name, const char *driverFile, const std::function<void()> &beforeStart)
{
    const std::string source = SimDirectory() + "\\" + driverFile;
    const std::string target = Target(driverFile);
    if (!CopyFileA(source.c_str(), target.c_str(), FALSE))
        throw std::runtime_error(Failed(std::string(name) + ": copying " + source));
    ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        throw std::runtime_error(Failed("OpenSCManagerA"));
    ScHandle service(CreateServiceA(manager.get(), name, name, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, target.c_str(), nullptr, nullptr,
                                    nullptr, nullptr, nullptr));
    if (!service)
        throw std::runtime_error(Failed(std::string(name) + ": CreateServiceA"));
    if (beforeStart)
        beforeStart();
    if (!StartServiceA(service.get(), 0, nullptr))
        throw std::runtime_error(Failed(std::string(name) + ": StartServiceA"));
    if (!WaitForState(service.get(), SERVICE_RUNNING))
        throw std::runtime_error(std::string(name) + ": service did not start");
}

void StopKernelService(const char *name, const char *driverFile)
{
    ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (manager) {
        ScHandle service(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS));
        if (service) {
            SERVICE_STATUS status;
            if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
                WaitForState(service.get(), SERVICE_STOPPED);
            DeleteService(service.get());
        }
    }
    DeleteFileA(Target(driverFile).c_str());
}

}  // namespace sim
