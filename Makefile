# Entry points for a fresh Debian machine. `make test` is what CI runs.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run demo bench package clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/shopwarden ]; then $(BUILD_DIR)/shopwarden; \
	else echo "The shopwarden program is not part of this build yet."; exit 1; fi

demo: build
	bash scripts/demo.sh $(BUILD_DIR)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# The Debian package (build/shopwarden_VERSION_ARCH.deb): installs the programs in /usr/bin
# with desktop entries; each user's data then lives in ~/.local/share/shopwarden.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)
