// Run by the application's own page from the start of every document, with `QM_JOURNEY` ({port}) defined before
// it. Asks the test's listener for one step at a time, does it as a user would on the page, waits until the page
// shows its outcome, and reports what the page shows. The steps outside the page (the native folder chooser,
// the window's close button) are the test's.
(() => {
  const listener = `http://127.0.0.1:${QM_JOURNEY.port}`;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function until(find, what, timeout = 60_000) {
    for (const end = Date.now() + timeout; Date.now() < end; await pause(50)) {
      const found = find();
      if (found) return found;
    }
    throw new Error(`no ${what}`);
  }
  const one = (selector) => document.querySelector(selector);
  const all = (selector) => [...document.querySelectorAll(selector)];
  const text = (element) => element?.textContent.trim() ?? null;
  const rectOf = (element) => {
    const { x, y, width, height } = element.getBoundingClientRect();
    return { x, y, width, height };
  };
  const buttonNamed = (scope, name) => [...scope.querySelectorAll("button")].find((button) => text(button) === name);

  // React reads what a user types from the element's own value setter and the input event.
  function type(field, value) {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set.call(field, value);
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  }

  const pane = () => one("aside.preview-rail");
  const shownContent = () => one("aside.preview-rail .resource-tab-content:not(.resource-content-hidden)");
  const tabNames = () => all("aside.preview-rail [role=tab] .resource-tab-name").map(text);
  const selectedTab = () => text(one("aside.preview-rail [role=tab][aria-selected=true] .resource-tab-name"));
  const idle = () => one(".composer-btn.send") && !one(".composer-btn.stop");
  const assistantTexts = () => all(".message.assistant .message-content").map(text);
  // An answer's markdown comes from a worker a moment after the message itself.
  const answersShown = () => !one(".message.assistant [aria-busy='true']") && assistantTexts().every((answer) => answer !== "");
  const lastConversationKey = "quillmere.lastConversation.v1:desktop";

  // What a restart must bring back: the open conversation and the columns' widths.
  function workspace() {
    const stored = localStorage.getItem(lastConversationKey);
    return {
      project: text(one(".project-row.selected .project-select")),
      conversation: stored ? JSON.parse(stored) : null,
      userMessages: all(".message.user .message-content").map(text),
      assistantMessages: assistantTexts().length,
      sidebarWidth: one("aside.navigation-rail") ? Math.round(one("aside.navigation-rail").getBoundingClientRect().width) : null,
      paneWidth: pane()?.classList.contains("open") ? Math.round(pane().getBoundingClientRect().width) : null,
    };
  }

  const steps = {
    async ready() {
      await until(() => one(".navigation-rail .rail-tool-open"), "navigation rail");
      return {};
    },

    // The rail's button opens the native chooser; the test picks the folder in it.
    async chooseFolder() {
      const button = one(".rail-tool-open");
      button.click();
      await until(() => button.disabled, "chooser opening");
      return { label: button.getAttribute("aria-label") };
    },

    async projectOpened({ name }) {
      await until(() => text(one(".project-row.selected .project-select")) === name, `open project ${name}`);
      await until(() => !one(".rail-tool-open").disabled, "chooser answered");
      return workspace();
    },

    async newConversation() {
      const before = localStorage.getItem(lastConversationKey);
      one(".project-row.selected .project-new-chat").click();
      await until(() => localStorage.getItem(lastConversationKey) !== before, "new conversation");
      await until(() => one(".composer textarea") && idle(), "composer");
      return workspace();
    },

    // Sends `message` and waits for its run to end; the answers as the page shows them.
    async send({ message }) {
      const answers = assistantTexts().length;
      type(one(".composer textarea"), message);
      await until(() => one(".composer-btn.send:not(:disabled)"), "send button");
      one(".composer-btn.send").click();
      await until(() => all(".message.user .message-content").some((element) => text(element) === message), "message shown");
      await until(() => idle() && assistantTexts().length > answers && answersShown(), "streamed answer");
      return { answers: assistantTexts() };
    },

    // The approval card and the tree's mark, left for the test to look at (answered by `approve`).
    async sendForApproval({ message }) {
      type(one(".composer textarea"), message);
      await until(() => one(".composer-btn.send:not(:disabled)"), "send button");
      one(".composer-btn.send").click();
      const card = await until(() => one(".approval-card"), "approval card");
      await until(() => buttonNamed(card, "Approve"), "approve button");
      const status = await until(() => one(".conversation-status.awaiting-approval"), "awaiting approval in the tree");
      return {
        summary: text(card.querySelector(".approval-card-summary strong")),
        status: text(status),
        permissions: text(one(".composer-permission-trigger .composer-tool-button-text")),
      };
    },

    // Approves the call and waits for the run's answer, which names the file it wrote.
    async approve({ path }) {
      buttonNamed(one(".approval-card"), "Approve").click();
      await until(() => !one(".approval-card"), "approval answered");
      await until(() => idle() && answersShown() && assistantTexts().at(-1)?.includes(path) && !one(".conversation-status"), "run ended");
      return { answers: assistantTexts() };
    },

    async openPane() {
      if (!pane()?.classList.contains("open")) one(".preview-toggle").click();
      await until(() => pane()?.classList.contains("open") && one("#resource-file-explorer"), "resource pane");
      return workspace();
    },

    // Opens `path` from the explorer; the text its tab shows.
    async openFromExplorer({ path, expect }) {
      const row = await until(() => one(`#resource-file-explorer .resource-tree-row[title="${CSS.escape(path)}"]`), `${path} in the explorer`);
      row.click();
      await until(() => selectedTab() === path && shownContent()?.textContent.includes(expect), `${path} shown`);
      return { tabs: tabNames(), selected: selectedTab(), shown: text(shownContent()) };
    },

    // Reads the explorer again, as its refresh button does, and opens each of `paths` from it, one tab each.
    async openTabs({ paths }) {
      all("#resource-file-explorer button").find((button) => button.getAttribute("aria-label") === "Refresh files").click();
      for (const path of paths) {
        const row = await until(() => one(`#resource-file-explorer .resource-tree-row[title="${CSS.escape(path)}"]`), `${path} in the explorer`);
        row.click();
        await until(() => selectedTab() === path, `${path} selected`);
      }
      return { tabs: tabNames(), selected: selectedTab() };
    },

    // Where the middle of the `index`th tab's label lies, whether the strip shows it and what the page finds
    // there, and how many characters of the label can be read (all, or those before its ellipsis) of how many
    // it should show at least (ten, or the whole of a shorter name).
    async tabPlace({ index }) {
      const label = all("aside.preview-rail .resource-tab-name")[index];
      const list = one("aside.preview-rail .resource-tab-list");
      const box = label.getBoundingClientRect();
      const shown = list.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      const text = label.firstChild;
      const ends = [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text.data)].map(({ index: start, segment }) => start + segment.length);
      let readable = ends.length;
      if (label.scrollWidth > label.clientWidth) {
        const context = document.createElement("canvas").getContext("2d");
        context.font = getComputedStyle(label).font;
        const room = label.clientWidth - context.measureText("\u2026").width;
        const range = document.createRange();
        range.setStart(text, 0);
        readable = ends.filter((end) => {
          range.setEnd(text, end);
          return range.getBoundingClientRect().right - box.left <= room + 0.5;
        }).length;
      }
      return {
        x,
        y,
        side: x <= shown.left ? "before" : x >= shown.right ? "after" : "shown",
        hit: document.elementFromPoint(x, y)?.closest("[role=tab]") === label.closest("[role=tab]"),
        strip: { x: shown.left + shown.width / 2, y: shown.top + shown.height / 2 },
        scrollLeft: list.scrollLeft,
        readable,
        wanted: Math.min(ends.length, 10),
      };
    },

    async tabSelected({ name }) {
      await until(() => selectedTab() === name, `${name} selected`, 20_000);
      return { selected: selectedTab() };
    },

    // Adds a web tab on the default address; its native view's rectangle once the page's title names the tab.
    async addWebTab({ title }) {
      one("aside.preview-rail .resource-tab-add").click();
      await until(() => selectedTab() === title, `web tab titled ${title}`);
      return { tabs: tabNames(), ...(await steps.previewPlace()) };
    },

    // Where the shown tab's native web view belongs.
    async previewPlace() {
      const view = await until(() => shownContent()?.querySelector(".resource-native-web"), "native web view place");
      return { rect: rectOf(view), devicePixelRatio: window.devicePixelRatio };
    },

    async openSettingsSection({ section }) {
      if (!one("main.settings-shell")) one(".settings-button").click();
      const nav = await until(() => one("main.settings-shell nav.settings-navigation-list"), "settings");
      const button = await until(() => buttonNamed(nav, section), `section ${section}`);
      button.click();
      await until(() => button.getAttribute("aria-current") === "page" || button.classList.contains("selected"), `${section} open`);
      return { title: text(one(".settings-navigation-label")) };
    },

    async setLanguage({ locale, settingsTitle }) {
      type(await until(() => one(".appearance-page select.settings-select"), "language field"), locale);
      await until(() => text(one(".settings-navigation-label")) === settingsTitle, `settings titled ${settingsTitle}`);
      return { title: text(one(".settings-navigation-label")), back: text(one(".settings-back")) };
    },

    async closeSettings() {
      one(".settings-back").click();
      await until(() => !one("main.settings-shell") && one(".composer textarea"), "workspace again");
      return workspace();
    },

    // Widens the pane from its separator's keyboard, as a user's arrow keys do.
    async widenPane({ times }) {
      const separator = one(".preview-resizer");
      const before = pane().getBoundingClientRect().width;
      separator.focus();
      for (let step = 0; step < times; step += 1)
        separator.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", shiftKey: true, bubbles: true }));
      await until(() => pane().getBoundingClientRect().width > before, "wider pane");
      return workspace();
    },

    // Stores the conversation as the one open last and loads the page again, which opens it; the step ends with the
    // document, so the test does not wait for it.
    async reloadInto({ projectId, conversationId }) {
      localStorage.setItem(lastConversationKey, JSON.stringify({ projectId, conversationId }));
      location.reload();
      return new Promise(() => {});
    },

    async conversationOpen({ title }) {
      await until(() => text(one(".conversation-row.selected .conversation-title")) === title && one(".composer textarea"), `${title} open`);
      return workspace();
    },

    // The page once its tree is back: which conversation is open and which are listed.
    async treeShown() {
      await until(() => one(".navigation-rail .rail-tool-open") && one(".conversation-row .conversation-title"), "the tree");
      return {
        address: location.href,
        open: text(one(".conversation-row.selected .conversation-title")),
        listed: all(".conversation-row .conversation-title").map(text),
      };
    },

    async openConversation({ title }) {
      const row = await until(() => all(".conversation-row").find((candidate) => text(candidate.querySelector(".conversation-title")) === title), title);
      row.querySelector(".conversation-select").click();
      return steps.conversationOpen({ title });
    },

    // The shown file's editor, with the focus in it for the keyboard.
    async editShownFile() {
      const edit = await until(() => all("aside.preview-rail button").find((button) => button.getAttribute("aria-label") === "Edit source"), "Edit source");
      edit.click();
      const editor = await until(() => one("aside.preview-rail textarea"), "the editor");
      editor.focus();
      return { focused: document.activeElement === editor };
    },

    // The editor's text once it holds `expect`, and whether the pane counts it as unsaved.
    async editorText({ expect }) {
      const editor = await until(() => one("aside.preview-rail textarea")?.value.includes(expect) && one("aside.preview-rail textarea"), `"${expect}" in the editor`);
      return { text: editor.value, unsaved: all("aside.preview-rail button").some((button) => button.getAttribute("aria-label") === "Save file") };
    },

    // The workspace once the page has brought back the conversation, with the pane opened again.
    async restored({ project, userMessages }) {
      await until(() => workspace().project === project && workspace().userMessages.length === userMessages, "restored conversation");
      return steps.openPane();
    },

  };

  // A 2 px mark in the window's bottom-left corner, in a colour of the step's own: once the screen shows it, the
  // screen shows the page as the step left it.
  let mark = null;
  function showMark(id) {
    const colour = [id % 256, 90, 165];
    if (!mark?.isConnected) {
      mark = document.createElement("div");
      Object.assign(mark.style, { position: "fixed", left: "0", bottom: "0", width: "2px", height: "2px", zIndex: "2147483647", pointerEvents: "none" });
      document.body.append(mark);
    }
    mark.style.background = `rgb(${colour.join(",")})`;
    return colour;
  }

  async function serve() {
    for (;;) {
      let step = null;
      try {
        const reply = await fetch(`${listener}/step`);
        if (reply.status === 200) step = await reply.json();
      } catch {
        // The test's listener goes with the test.
      }
      if (!step) {
        await pause(100);
        continue;
      }
      let result;
      try {
        result = { id: step.id, value: await steps[step.name](step.args ?? {}) };
        result.mark = showMark(step.id);
      } catch (failure) {
        result = { id: step.id, failure: `${step.name}: ${failure}` };
      }
      await fetch(`${listener}/result`, { method: "POST", body: JSON.stringify(result) }).catch(() => {});
    }
  }
  serve();
})();
