// Bundles found by identifier: a bundle is a folder "<Name>.<ext>/Contents"
// with an Info.plist that declares its identifier.
#pragma once

#include <string>

struct PlatformBundle {
    std::string path;        // the bundle folder
    std::string identifier;  // CFBundleIdentifier of its Info.plist
};
typedef const PlatformBundle* BundleRef;

// The loaded bundle with this identifier: the bundle that encloses the shared
// library this code lives in, or one registered with BundleRegisterPath.
// Null when none declares the identifier.
BundleRef BundleGetWithIdentifier(const char* identifier);

// Makes a bundle folder known to BundleGetWithIdentifier (tests lay bundles
// out in temporary folders); BundleForgetAll drops what was registered.
void BundleRegisterPath(const std::string& bundlePath);
void BundleForgetAll();

// The path of the shared object or program that holds this code.
std::string OwnImagePath();

// A string value of an Info.plist file ("" when missing).
std::string InfoPlistString(const std::string& plistPath, const std::string& key);

// The bundle's folder as an absolute file-system path with "." and ".."
// resolved; "" when it cannot be made absolute.
std::string BundleFileSystemPath(BundleRef bundle);
