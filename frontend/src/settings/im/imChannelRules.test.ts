import { describe, expect, it } from "vitest";
import { createI18nValue } from "../../foundation/i18n/i18nContext";
import { ApiError, type ImChannel } from "../../foundation/runtime";
import { consecutiveFailures, followChannel, formFromChannel, imFailureText, imSaveBody, imSaveErrorText, takenFrom } from "./imChannelRules";
import { supportBot } from "./testing/imChannelFixtures";

const { t } = createI18nValue("en-US", "en-US", () => {});

const bot = supportBot;

describe("imSaveBody", () => {
  it("keeps every saved secret of an existing bot with empty secret fields", () => {
    const body = imSaveBody(formFromChannel(bot));
    expect(body).toEqual({ name: "Support bot", app_id: "cli_a1", app_secret: "", enabled: true });
    expect(Object.keys(body)).toEqual(["name", "app_id", "app_secret", "enabled"]);
  });

  it("trims the names and the optional secrets, but sends the App Secret as typed", () => {
    const form = { name: " Bot ", appId: " cli_b ", appSecret: " s3cret ", verificationToken: " vt ", encryptKey: "  ", enabled: false };
    const body = imSaveBody(form);
    expect(body).toEqual({ name: "Bot", app_id: "cli_b", app_secret: " s3cret ", enabled: false, verification_token: "vt" });
    expect(Object.keys(body)).toEqual(["name", "app_id", "app_secret", "enabled", "verification_token"]);
  });
});

describe("the failure texts", () => {
  it.each<[string, unknown, string, string]>([
    ["the credentials refusal", new ApiError("App secret missing", "im_credentials_required", 409), "Enter an App Secret before enabling this channel.", "App secret missing"],
    ["another refusal", new ApiError("body.app_id: Field required", null, 422), "body.app_id: Field required", "body.app_id: Field required"],
    ["a network failure", new TypeError("Failed to fetch"), "Could not save the Feishu channel configuration.", "Failed to fetch"],
    ["an invalid reply", new Error("The local Runtime returned an invalid IM channel toggle response. Restart the backend and try again."), "Could not save the Feishu channel configuration.", "The local Runtime returned an invalid IM channel toggle response. Restart the backend and try again."],
    ["no error object", "down", "Could not save the Feishu channel configuration.", "Could not save the Feishu channel configuration."],
  ])("for %s", (_, error, saveText, deleteText) => {
    expect(imSaveErrorText(error, t)).toBe(saveText);
    expect(imFailureText(error, t, "settings.imSaveError")).toBe(deleteText);
  });

  it("names the load failure that is no error object", () => {
    expect(imFailureText({ detail: "x" }, t, "settings.imLoadError")).toBe("Could not load Feishu channel configuration.");
  });
});

describe("followChannel", () => {
  const renamed = { ...bot, name: "Renamed by someone else" };
  const clean = formFromChannel(bot);
  const taken = takenFrom(bot);

  it.each<[string, typeof clean, ImChannel, boolean, { reset: boolean; name: string; enabled: boolean; takenName: string }]>([
    ["a poll renaming a clean editor", clean, renamed, false, { reset: true, name: "Renamed by someone else", enabled: true, takenName: "Renamed by someone else" }],
    ["a poll renaming while a name is typed", { ...clean, name: "My typed name" }, renamed, false, { reset: false, name: "My typed name", enabled: true, takenName: "Support bot" }],
    ["a poll while only a secret is typed", { ...clean, encryptKey: "k" }, renamed, false, { reset: false, name: "Support bot", enabled: true, takenName: "Support bot" }],
    ["a poll disabling while a name is typed", { ...clean, name: "My typed name" }, { ...bot, enabled: false }, false, { reset: false, name: "My typed name", enabled: false, takenName: "Support bot" }],
    ["the user's own save", { ...clean, name: "Renamed by someone else", appSecret: "s" }, renamed, true, { reset: true, name: "Renamed by someone else", enabled: true, takenName: "Renamed by someone else" }],
    ["a poll with only the status changed", { ...clean, name: "My typed name" }, { ...bot, status: "running", discovered_endpoint_count: 3 }, false, { reset: false, name: "My typed name", enabled: true, takenName: "Support bot" }],
  ])("%s", (_, form, channel, own, expected) => {
    const followed = followChannel(form, taken, channel, own);
    expect({ reset: followed.reset, name: followed.form.name, enabled: followed.form.enabled, takenName: followed.taken.name }).toEqual(expected);
    if (followed.reset) expect(followed.form).toMatchObject({ appSecret: "", verificationToken: "", encryptKey: "" });
  });

  it("resets at the first poll after the typed name is undone", () => {
    const kept = followChannel({ ...clean, name: "My typed name" }, taken, renamed, false);
    const undone = followChannel({ ...kept.form, name: "Support bot" }, kept.taken, renamed, false);
    expect(undone.reset).toBe(true);
    expect(undone.form.name).toBe("Renamed by someone else");
  });
});

describe("consecutiveFailures", () => {
  it.each<[ImChannel["health"], number | null]>([
    [{ consecutive_failures: 3 }, 3],
    [{ consecutive_failures: 0 }, null],
    [{}, null],
    [undefined, null],
    [[], null],
  ])("of %j is %j", (health, failures) => {
    expect(consecutiveFailures({ ...bot, health })).toBe(failures);
  });
});
