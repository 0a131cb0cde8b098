# The README's two commands: `make run` and `make test`. Both install what is
# missing first (Debian packages, the interface's and the e2e suite's npm
# packages), so they work on a fresh Debian 12 machine and are idempotent.
SHELL := /bin/bash
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# End-to-end files run at once: each runs its own app instances (a window,
# WebKit's processes, WebKitWebDriver) on a private Xvfb and session bus, so
# half the cores keeps a smaller machine from being overloaded. The same rule
# is in e2e/package.json. Override with `make test E2E_JOBS=N`.
E2E_JOBS ?= $(shell n=$$(nproc); j=$$((n / 2)); [ $$j -ge 1 ] || j=1; echo $$j)
LOGS := $(BUILD_DIR)/test-logs
APP_ID := com.kestrelmoorlab.norvu

APT_PACKAGES := build-essential cmake ninja-build pkg-config git ca-certificates \
  libsimdjson-dev libzip-dev libbrotli-dev uuid-dev libicu-dev libglib2.0-dev libssl-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libwebkit2gtk-4.1-dev webkit2gtk-driver fonts-dejavu-core fonts-noto-color-emoji fonts-wqy-microhei \
  xvfb xauth dbus dbus-x11 x11-apps x11-utils imagemagick xdotool xdg-utils desktop-file-utils

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps node-deps build run desktop test test-sanitize bench clean

all: build

deps:
	@missing=$$(for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if ! command -v node >/dev/null || ! command -v npm >/dev/null; then missing="$$missing nodejs npm"; fi; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

node-deps:
	@[ -d ui/node_modules ] && [ ui/node_modules/.package-lock.json -nt ui/package-lock.json ] || \
	  npm --prefix ui ci --no-audit --no-fund --loglevel=error
	@[ -d e2e/node_modules ] && [ e2e/node_modules/.package-lock.json -nt e2e/package-lock.json ] || \
	  npm --prefix e2e ci --no-audit --no-fund --loglevel=error

build:
	@[ -f $(BUILD_DIR)/build.ninja ] || cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j$(JOBS)

# Registers the norvu:// scheme for this user, pointing at the built app.
desktop: build
	@mkdir -p $(HOME)/.local/share/applications
	@printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Norvu' \
	  'Comment=Norvu - AI-powered note taking' \
	  'Exec=$(abspath $(BUILD_DIR))/norvu_app %u' 'Icon=$(abspath icons)/128x128.png' \
	  'Terminal=false' 'Categories=Office;' 'MimeType=x-scheme-handler/norvu;' \
	  > $(HOME)/.local/share/applications/$(APP_ID).desktop
	@update-desktop-database $(HOME)/.local/share/applications 2>/dev/null || true
	@xdg-mime default $(APP_ID).desktop x-scheme-handler/norvu 2>/dev/null || true

run: deps node-deps build desktop
	$(BUILD_DIR)/norvu_app

# CTest, Vitest, the interface type check and the end-to-end suite, then one
# summary line over all. DISPLAY is cleared so every end-to-end file starts a
# private Xvfb (e2e/lib/display.mjs): windows of files running at once never
# share a display, its pointer or its keyboard focus.
test: deps node-deps build
	@mkdir -p $(LOGS); rm -f $(LOGS)/*; \
	echo "== CTest"; \
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS) 2>&1 | tee $(LOGS)/ctest.log; \
	echo $${PIPESTATUS[0]} > $(LOGS)/ctest.rc; \
	echo "== Vitest"; \
	npm --prefix ui test 2>&1 < /dev/null | tee $(LOGS)/vitest.log; \
	echo $${PIPESTATUS[0]} > $(LOGS)/vitest.rc; \
	echo "== Type check"; \
	npm --prefix ui run typecheck 2>&1 < /dev/null | tee $(LOGS)/typecheck.log; \
	echo $${PIPESTATUS[0]} > $(LOGS)/typecheck.rc; \
	echo "== End-to-end"; \
	(cd e2e && env -u DISPLAY NORVU_APP=$(abspath $(BUILD_DIR))/norvu_app \
	  dbus-run-session -- node --test --test-concurrency=$(E2E_JOBS) --test-reporter=spec) 2>&1 < /dev/null | tee $(LOGS)/e2e.log; \
	echo $${PIPESTATUS[0]} > $(LOGS)/e2e.rc; \
	node tools/test-summary.mjs ctest:$(LOGS)/ctest.log vitest:$(LOGS)/vitest.log \
	  typecheck:$(LOGS)/typecheck.log node:$(LOGS)/e2e.log

# The C++ tests built with AddressSanitizer and UndefinedBehaviorSanitizer in
# a build folder of their own; any report fails its test.
SANITIZE_DIR ?= build-sanitize
SANITIZE_TESTS := norvu_claude_defaults app_tests claude_tests defaults_tests json_tests model_tests platform_tests \
  shell_tests vault_tests
test-sanitize: deps node-deps
	@[ -f $(SANITIZE_DIR)/build.ninja ] || cmake -S . -B $(SANITIZE_DIR) -G Ninja -DNORVU_SANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j$(JOBS) --target $(SANITIZE_TESTS)
	ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j$(JOBS)

bench: deps node-deps build
	@[ -f bench/run.sh ] && bash bench/run.sh $(BUILD_DIR) || echo "no benchmarks yet"

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
