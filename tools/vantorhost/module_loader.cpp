/*
 * Gets the driver object for the host and keeps everything it depends on alive together. Create
 * first tries COM activation of the registered class. When that fails, it loads Vantor.dll from
 * the program's folder through LoadBesideExe and asks the module's class factory directly. Either
 * way it then requires the port-sharing interface on the same object. Register shares
 * LoadBesideExe, which maps the module once and keeps the handle for later calls. The destructor
 * releases the two references and then undoes COM initialisation.
 */
#include "module_loader.h"

#include "console_text.h"

namespace vhost {
namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using RegisterServerFn = HRESULT(STDAPICALLTYPE*)();

// Prints the HRESULT as its unsigned 32-bit pattern in eight upper-case hex digits, so failure
// codes show with their high bit set instead of as negative numbers.
std::string Hex(HRESULT hr) { return Format("0x%08lX", static_cast<unsigned long>(hr)); }

}  // namespace

std::wstring PathBesideExe(const wchar_t* fileName) {
    wchar_t exe[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, n);
    const auto slash = path.find_last_of(L"\\/");
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return path + fileName;
}

ModuleLoader::~ModuleLoader() {
    // The objects go first: their last Release closes the port. The module
    // itself stays mapped until the process ends, as a host would keep it.
    sharing_.Reset();
    driver_.Reset();
    // CoUninitialize runs only when Create's CoInitialize succeeded, and only after both
    // references are dropped.
    if (comInitialized_) CoUninitialize();
}

bool ModuleLoader::LoadBesideExe(Said& why) {
    // Repeat calls reuse the mapped module, so Register followed by Create loads it only once.
    if (module_ != nullptr) return true;
    const std::wstring path = PathBesideExe(L"Vantor.dll");
    module_ = LoadLibraryW(path.c_str());
    if (module_ == nullptr) {
        const unsigned long code = GetLastError();
        const std::string shown = WideToUtf8(path);
        why = {Format("cannot load %s (error %lu)", shown.c_str(), code),
               Format("无法加载 %s（错误 %lu）", shown.c_str(), code)};
        return false;
    }
    return true;
}

bool ModuleLoader::Register(Said& report) {
    if (!LoadBesideExe(report)) return false;
    // The cast goes through void* to turn the FARPROC into the export's real signature.
    auto registerServer = reinterpret_cast<RegisterServerFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllRegisterServer")));
    if (registerServer == nullptr) {
        report = {"Vantor.dll has no DllRegisterServer export", "Vantor.dll 没有导出 DllRegisterServer"};
        return false;
    }
    const HRESULT hr = registerServer();
    report = {"DllRegisterServer: " + Hex(hr), "DllRegisterServer: " + Hex(hr)};
    return SUCCEEDED(hr);
}

bool ModuleLoader::Create(Said& how) {
    // Initialisation happens once per loader; a second Create skips it, and the destructor
    // balances it with one CoUninitialize.
    if (!comInitialized_) {
        const HRESULT hr = CoInitialize(nullptr);
        if (FAILED(hr)) {
            how = {"CoInitialize failed: " + Hex(hr), "CoInitialize 失败：" + Hex(hr)};
            return false;
        }
        comInitialized_ = true;
    }
    void* object = nullptr;
    HRESULT hr = CoCreateInstance(vantor::kClsidModulePro, nullptr, CLSCTX_INPROC_SERVER,
                                  vantor::kIidDeviceDriver, &object);
    if (SUCCEEDED(hr)) {
        how = {"CoCreateInstance of the registered class", "通过 CoCreateInstance 创建已注册的类"};
    } else {
        // Not registered (or registered at a path that no longer loads): take
        // the class factory from the module beside the program.
        const std::string comFailure = "CoCreateInstance " + Hex(hr);
        Said why;
        if (!LoadBesideExe(why)) {
            how = {comFailure + "; " + why.english, comFailure + "；" + why.chinese};
            return false;
        }
        auto getClassObject = reinterpret_cast<GetClassObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
        if (getClassObject == nullptr) {
            how = {comFailure + "; Vantor.dll has no DllGetClassObject export",
                   comFailure + "；Vantor.dll 没有导出 DllGetClassObject"};
            return false;
        }
        vantor::com::Ref<IClassFactory> factory;
        hr = getClassObject(vantor::kClsidModulePro, IID_IClassFactory, factory.Out());
        if (FAILED(hr) || !factory) {
            how = {comFailure + "; DllGetClassObject " + Hex(hr), comFailure + "；DllGetClassObject " + Hex(hr)};
            return false;
        }
        hr = factory->CreateInstance(nullptr, vantor::kIidDeviceDriver, &object);
        // The factory is released as soon as the instance exists, since the object does not need
        // it.
        factory.Reset();
        if (FAILED(hr) || object == nullptr) {
            how = {comFailure + "; IClassFactory::CreateInstance " + Hex(hr),
                   comFailure + "；IClassFactory::CreateInstance " + Hex(hr)};
            return false;
        }
        how = {comFailure + " (class not registered); used DllGetClassObject of the Vantor.dll beside the program",
               comFailure + "（类未注册）；改用本程序同一目录下 Vantor.dll 的 DllGetClassObject"};
    }
    driver_ = vantor::com::Ref<vantor::IDeviceDriver>(static_cast<vantor::IDeviceDriver*>(object));
    hr = driver_.As(vantor::kIidPortSharing, &sharing_);
    // On this failure driver_ still holds the object, so Driver() returns it even though Create
    // reports false; `how` keeps its first part and gains the query's HRESULT.
    if (FAILED(hr) || !sharing_) {
        sharing_.Detach();  // a failed query hands out no reference
        how.english += "; QueryInterface(IPortSharing) " + Hex(hr);
        how.chinese += "；QueryInterface(IPortSharing) " + Hex(hr);
        return false;
    }
    return true;
}

}  // namespace vhost
