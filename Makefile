# make run      build what is needed and run the main job (the demo)
# make test     install dependencies, build every preset, run every suite
# make package  the Debian packages build/vamor_<version>_<arch>.deb,
#               build/libvamorpub1_<version>_<arch>.deb and
#               build/libvamorpub-dev_<version>_<arch>.deb, checked by lintian
# make sdk      the SDK for Windows hosts build/VamorPub-sdk-<version>.zip
# make windows  vamor.exe for Windows users build/vamor-<version>-win64.zip
#               and build/vamor-<version>-win32.zip
.PHONY: run test deps build native native-asan win32 win64 lint fuzz clean package sdk windows

WERROR ?= ON
CONFIGURE = cmake --preset $(1) -DVAMOR_WERROR=$(WERROR) >/dev/null

run: deps native
	bash scripts/demo

test: deps build
	bash scripts/run-tests

deps:
	bash scripts/install-deps

build: native native-asan win32 win64

native native-asan win32 win64:
	$(call CONFIGURE,$@)
	cmake --build --preset $@

# Release builds of their own, without tests; the packages get Debian's
# hardening flags and install under /usr (multiarch library directory);
# lintian must find nothing at warning level or above in any of them.
PACKAGE_DIR = build/package
SDK_DIR = build/sdk
package: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
package: deps
	cmake --preset native -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_C_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	cmake --build $(PACKAGE_DIR)
	rm -rf $(PACKAGE_DIR)/out
	cd $(PACKAGE_DIR) && cpack -G DEB -B $(CURDIR)/$(PACKAGE_DIR)/out
	rm -f build/vamor_*.deb build/libvamorpub*.deb
	cp $(PACKAGE_DIR)/out/*.deb build/
	lintian --fail-on warning --tag-display-limit 0 $(PACKAGE_DIR)/out/*.deb
	@ls build/*.deb

sdk: deps
	cmake --preset win32 -B $(SDK_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	rm -f $(SDK_DIR)/VamorPub-sdk-*.zip
	cmake --build $(SDK_DIR) --target sdk
	cp $(SDK_DIR)/VamorPub-sdk-*.zip build/
	@ls build/VamorPub-sdk-*.zip

# vamor.exe for Windows users: build/vamor-<version>-win64.zip and
# build/vamor-<version>-win32.zip (vamor.exe, README.txt, LICENSE.txt), from
# release builds of their own. (windows/ is also a folder: the target is phony.)
WINDOWS_DIR = build/windows
windows: deps
	for bits in 64 32; do \
	  cmake --preset win$$bits -B $(WINDOWS_DIR)/win$$bits -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null && \
	  cmake --build $(WINDOWS_DIR)/win$$bits --target windows_zip && \
	  cp $(WINDOWS_DIR)/win$$bits/vamor-*-win$$bits.zip build/ || exit 1; \
	done
	@ls build/vamor-*-win*.zip

lint:
	bash scripts/lint

fuzz: deps
	bash scripts/fuzz long

clean:
	rm -rf build
