---@meta

Engine = Engine or {}

--- The running application: its folders, its platform and how to end the run.
---@class Engine.Application
---@field isHeadless boolean True when the run has no window (the default without a display, or `--headless`).
---@field platform string The engine's platform name.
---@field dataPath string The application folder's packed resources (APP/Resources).
---@field persistentDataPath string The writable data folder, where downloads, local manifests and the store live.
---@field streamingAssetsPath string The packaged read-only content folder (APP/StreamingAssets).
Engine.Application = {}

--- Ends the run after this frame, with exit code 0 or `code`.
---@overload fun(code: integer)
function Engine.Application.Quit() end

--- Something loaded from an asset bundle or the resources folder.
---@class Engine.Asset
---@field name string The asset's name in its bundle.
Engine.Asset = {}

--- A loaded asset bundle (a zip archive under Res/), held until the bundle manager unloads it.
---@class Engine.AssetBundle : Engine.Asset
---@field name string The bundle's name.
Engine.AssetBundle = {}

--- The asset of that name in the bundle (a texture, a text, a sound clip or a font), or nil.
---@param name string
---@return Engine.Asset?
function Engine.AssetBundle:LoadAsset(name) end

--- A decoded sound.
---@class Engine.AudioClip : Engine.Asset
---@field name string The clip's name.
---@field length number Its length in seconds.
Engine.AudioClip = {}

--- Plays one clip; the audio manager gives each sound unit its own.
---@class Engine.AudioSource
---@field clip Engine.AudioClip? The clip it plays, or nil.
---@field loop boolean Whether the clip starts again at its end.
---@field volume number The volume, from 0 to 1.
---@field isPlaying boolean True while the clip plays.
Engine.AudioSource = {}

--- A colour of four components from 0 to 1: `Engine.Color(r, g, b, a)`.
---@class Engine.Color
---@field r number Red, from 0 to 1.
---@field g number Green, from 0 to 1.
---@field b number Blue, from 0 to 1.
---@field a number Alpha (opacity), from 0 to 1.
---@overload fun(r: number, g: number, b: number, a: number): Engine.Color
Engine.Color = {}

--- A text encoding (UTF-8, ASCII, UTF-16, Latin-1 or any ICU knows), for the `Vell.Tools.Encoding...` functions.
---@class Engine.Encoding
---@field UTF8 Engine.Encoding UTF-8.
---@field ASCII Engine.Encoding ASCII: bytes above 127 become "?".
---@field Unicode Engine.Encoding UTF-16, little-endian.
---@field Latin1 Engine.Encoding ISO-8859-1.
---@field FormC integer Unicode normalisation form C, for `Vell.Tools.IsAlwaysNormalized`.
---@field FormD integer Unicode normalisation form D.
---@field FormKC integer Unicode normalisation form KC.
---@field FormKD integer Unicode normalisation form KD.
---@field Decoder Engine.Encoding.Decoder Turns bytes into characters across calls, keeping a character cut between two calls.
---@field Encoder Engine.Encoding.Encoder Turns text into bytes across calls.
Engine.Encoding = {}

--- The encoding of a name or code page ("gb2312", 936), or nil when none is known.
---@param name string
---@return Engine.Encoding?
function Engine.Encoding.GetEncoding(name) end

--- Turns bytes into characters across calls, keeping a character cut between two calls.
---@class Engine.Encoding.Decoder
Engine.Encoding.Decoder = {}

--- Decodes the bytes given and returns the text complete so far.
---@param bytes string
---@return integer[]
---@overload fun(bytes: string, flush: boolean): integer[]
function Engine.Encoding.Decoder:GetChars(bytes) end

--- Forgets bytes kept from earlier calls.
function Engine.Encoding.Decoder:Reset() end

--- Turns text into bytes across calls.
---@class Engine.Encoding.Encoder
Engine.Encoding.Encoder = {}

--- Encodes the text given and returns its bytes.
---@param chars integer[]
---@param flush boolean
---@return string
function Engine.Encoding.Encoder:GetBytes(chars, flush) end

--- Forgets state kept from earlier calls.
function Engine.Encoding.Encoder:Reset() end

--- A font (TrueType, OpenType, a collection's first face) from a bundle or the resources folder, for `UI.TextField.font`.
---@class Engine.Font : Engine.Asset
---@field name string The font's name: its file name without the extension.
Engine.Font = {}

--- The font Resources/<path> (.ttf, .otf or .ttc, given or found), or nil with a log line saying what was looked for.
---@param path string
---@return Engine.Font?
function Engine.Font.Load(path) end

--- A scene object: components hang on it; scripts get the ones a scene file injects through `self`.
---@class Engine.GameObject
---@field name string The object's name.
---@field activeSelf boolean Its own active flag (a parent that is inactive still hides it).
Engine.GameObject = {}

--- Activates or deactivates the object; its components' enable and disable hooks run.
---@param value boolean
function Engine.GameObject:SetActive(value) end

--- A text loaded from a bundle or the resources folder.
---@class Engine.TextAsset : Engine.Asset
---@field name string The text's name.
---@field text string Its content.
Engine.TextAsset = {}

--- An image loaded from a bundle or the resources folder (PNG or JPEG).
---@class Engine.Texture2D : Engine.Asset
---@field width integer Width in pixels.
---@field height integer Height in pixels.
---@field name string The image's name.
Engine.Texture2D = {}

--- The colour at pixel (x, y), from the bottom left.
---@param x integer
---@param y integer
---@return Engine.Color
function Engine.Texture2D:GetPixel(x, y) end

--- The frame clock.
---@class Engine.Time
---@field time number Seconds of game time since the start, at the beginning of this frame.
---@field deltaTime number Seconds since the last frame (clamped, so a hitch never becomes a jump).
---@field unscaledDeltaTime number The same, before any scaling.
---@field fixedDeltaTime number The fixed step: 0.02 s.
---@field realtimeSinceStartup number Real seconds since the start, whatever the clock.
---@field frameCount integer Frames since the start.
Engine.Time = {}

Ferrox = Ferrox or {}

--- Text encryption with the build's text key, or one given.
---@class Ferrox.Association
Ferrox.Association = {}

--- Encrypts a text (with the build's key or `Key`) into Base64.
---@param content string
---@return string
---@overload fun(content: string, Key: string): string
function Ferrox.Association.Encrypt(content) end

--- Decrypts what `Encrypt` made.
---@param content string
---@return string
---@overload fun(content: string, Key: string): string
function Ferrox.Association.Decrypt(content) end

--- The byte cipher that encrypts scripts and bundles.
---@class Ferrox.Interpreter
---@field InterKey Ferrox.Interpreter.InterKey A byte cipher key: scripts only hold it and pass it on.
Ferrox.Interpreter = {}

--- Makes a key from a word (and a lock and complexity).
---@param sword string
---@return Ferrox.Interpreter.InterKey?
---@overload fun(sword: string, slock: string): Ferrox.Interpreter.InterKey?
---@overload fun(sword: string, slock: string, complex: boolean): Ferrox.Interpreter.InterKey?
function Ferrox.Interpreter.GenerateKey(sword) end

--- Encrypts bytes with a key, or with a key made from the words given.
---@param inbytes string
---@param key Ferrox.Interpreter.InterKey?
---@return string
---@overload fun(inbytes: string, skey: string): string
---@overload fun(inbytes: string, skey: string, slock: string, complex: boolean): string
function Ferrox.Interpreter.Encrypt(inbytes, key) end

--- Decrypts bytes with a key, or with a key made from the words given.
---@param inbytes string
---@param key Ferrox.Interpreter.InterKey?
---@return string
---@overload fun(inbytes: string, skey: string): string
---@overload fun(inbytes: string, skey: string, slock: string, complex: boolean): string
function Ferrox.Interpreter.Decrypt(inbytes, key) end

--- A byte cipher key: scripts only hold it and pass it on.
---@class Ferrox.Interpreter.InterKey
Ferrox.Interpreter.InterKey = {}

--- Digests.
---@class Ferrox.Tools
Ferrox.Tools = {}

--- The MD5 of a text as hexadecimal (charset, lower case and a connector between bytes optional).
---@param encypStr string
---@return string
---@overload fun(encypStr: string, charset: string?): string
---@overload fun(encypStr: string, charset: string?, lowercase: boolean): string
---@overload fun(encypStr: string, charset: string?, lowercase: boolean, connector: boolean): string
function Ferrox.Tools.Md5(encypStr) end

--- Version stamps: year, week and a count of three digits.
---@class Ferrox.Vision
Ferrox.Vision = {}

--- The next stamp after the one kept in a file, or an error text.
---@param filePath string?
---@overload fun(filePath: string?, tempFilePath: string?): string
function Ferrox.Vision.Vrw7File(filePath) end

--- The next stamp after the larger of two earlier stamps (one argument: returned unchanged).
---@param vrs string
---@return string
---@overload fun(vrs: string, tempvrs: string): string
function Ferrox.Vision.Vrw7String(vrs) end

--- The stamp of the current week with this count (1 to 999).
---@param times integer
---@return string
function Ferrox.Vision.Vrw7Times(times) end

UI = UI or {}

--- A UI node that holds other nodes, drawn in order.
---@class UI.Container : UI.Node
---@field numChildren integer How many children it holds.
---@overload fun(): UI.Container
UI.Container = {}

--- Adds a node as the last child (taking it from its old parent).
---@param child UI.Node?
function UI.Container:AddChild(child) end

--- Removes a child (and disposes it when told to).
---@param child UI.Node
---@overload fun(child: UI.Node, dispose: boolean)
function UI.Container:RemoveChild(child) end

--- Removes every child.
---@overload fun(dispose: boolean)
function UI.Container:RemoveChildren() end

--- The child at an index (0 first), or nil.
---@param index integer
---@return UI.Node?
function UI.Container:GetChildAt(index) end

--- The first child of that name, or nil.
---@param name string
---@return UI.Node?
function UI.Container:GetChild(name) end

--- The topmost touchable node under a point of the stage, or nil.
---@param x number
---@param y number
---@return UI.Node?
function UI.Container:HitTest(x, y) end

--- Drags a UI node with an agent that follows the finger.
---@class UI.DragGObjManager
---@field inst UI.DragGObjManager The one drag manager.
---@field dragAgent UI.Node? The agent node that follows the finger.
---@field dragging boolean True while a drag is in progress.
---@overload fun(): UI.DragGObjManager
UI.DragGObjManager = {}

--- Starts dragging `agent` for `source` with the touch `touchPointID`, carrying `sourceData` to the drop.
---@param source UI.Node?
---@param agent UI.Node
---@param sourceData any
---@param touchPointID integer
function UI.DragGObjManager:StartDrag(source, agent, sourceData, touchPointID) end

--- Ends the drag in progress without a drop.
function UI.DragGObjManager:Cancel() end

--- What a UI event listener receives.
---@class UI.EventContext
---@field type string The event's name ("onTouchBegin", "onDrop", ...).
---@field sender UI.Node? The node whose listener runs.
---@field initiator UI.Node? The node the event started from.
---@field data any The value dispatched with the event.
---@field touchId integer The touch that caused it.
---@field x number The touch's x on the stage.
---@field y number The touch's y on the stage.
---@field isDefaultPrevented boolean True once a listener called `PreventDefault`.
UI.EventContext = {}

--- Asks the sender not to do its default action.
function UI.EventContext:PreventDefault() end

--- Stops a bubbling event at this node.
function UI.EventContext:StopPropagation() end

--- A UI node: position, size, image, colour, touch and drag.
---@class UI.Node
---@field name string Its name, for `GetChild`.
---@field x number Left, in its parent's coordinates.
---@field y number Top, in its parent's coordinates.
---@field width number Width in pixels.
---@field height number Height in pixels.
---@field scaleX number Horizontal scale.
---@field scaleY number Vertical scale.
---@field pivotX number The pivot's x as a fraction of the width.
---@field pivotY number The pivot's y as a fraction of the height.
---@field pivotAsAnchor boolean When true, x and y place the pivot instead of the top left.
---@field visible boolean Whether it is drawn and touched.
---@field touchable boolean Whether touches reach it.
---@field draggable boolean Whether a touch drags it.
---@field color Engine.Color The colour it is filled or tinted with.
---@field texture Engine.Texture2D? The image it draws, or nil.
---@field sortingOrder integer Draw order among its siblings: higher is drawn later, on top.
---@field parent UI.Container? The container that holds it, or nil.
---@field home UI.Container? The container a drag brings it back to.
---@field dragging boolean True while it is dragged.
---@field isDisposed boolean True once disposed.
---@overload fun(): UI.Node
UI.Node = {}

--- Sets x and y.
---@param x number
---@param y number
function UI.Node:SetXY(x, y) end

--- Sets width and height.
---@param width number
---@param height number
function UI.Node:SetSize(width, height) end

--- Sets both scales.
---@param scaleX number
---@param scaleY number
function UI.Node:SetScale(scaleX, scaleY) end

--- Sets the pivot (and whether it is the anchor).
---@param pivotX number
---@param pivotY number
---@overload fun(pivotX: number, pivotY: number, asAnchor: boolean)
function UI.Node:SetPivot(pivotX, pivotY) end

--- A point of this node in stage coordinates.
---@param x number
---@param y number
---@return number
---@return number
function UI.Node:LocalToGlobal(x, y) end

--- A stage point in this node's coordinates.
---@param x number
---@param y number
---@return number
---@return number
function UI.Node:GlobalToLocal(x, y) end

--- Takes it out of its container.
function UI.Node:RemoveFromParent() end

--- Starts dragging it with a touch.
---@overload fun(touchId: integer)
function UI.Node:StartDrag() end

--- Ends its drag.
function UI.Node:StopDrag() end

--- Calls a function for each event of that name.
---@param type string
---@param handler function
function UI.Node:AddEventListener(type, handler) end

--- Stops calling it.
---@param type string
---@param handler function
function UI.Node:RemoveEventListener(type, handler) end

--- True when a listener of that name is added.
---@param type string
---@return boolean
function UI.Node:HasEventListeners(type) end

--- Calls this node's listeners of that name with the data.
---@param type string
---@param data any
---@param initiator UI.Node?
---@return boolean
function UI.Node:DispatchEvent(type, data, initiator) end

--- Calls the listeners of that name on this node and then on each parent.
---@param type string
---@param data any
---@return boolean
function UI.Node:BubbleEvent(type, data) end

--- Makes it the focused node.
function UI.Node:RequestFocus() end

--- Removes it and frees it; the object is dead afterwards.
function UI.Node:Dispose() end

--- The top container of the display tree, the size of the screen.
---@class UI.Root : UI.Container
---@field inst UI.Root The one root.
---@field touchTarget UI.Node? The node under the current touch, or nil.
---@field focus UI.Node? The focused node, or nil.
UI.Root = {}

--- Touches made by a script (bots and tests), fed to the stage like a finger.
---@class UI.ScriptedInput
---@field pending integer How many touch steps wait to be played.
---@overload fun(): UI.ScriptedInput
UI.ScriptedInput = {}

--- Puts a finger down at a point.
---@param touchId integer
---@param x number
---@param y number
function UI.ScriptedInput:Begin(touchId, x, y) end

--- Moves it.
---@param touchId integer
---@param x number
---@param y number
function UI.ScriptedInput:Move(touchId, x, y) end

--- Lifts it.
---@param touchId integer
---@param x number
---@param y number
function UI.ScriptedInput:End(touchId, x, y) end

--- Cancels the touch.
---@param touchId integer
function UI.ScriptedInput:Cancel(touchId) end

--- The screen's input: touches and the mouse.
---@class UI.Stage
---@field inst UI.Stage The one stage.
---@field width number Width of the screen in pixels.
---@field height number Height of the screen in pixels.
---@field touchCount integer How many fingers are down.
UI.Stage = {}

--- The position of a touch (x, y).
---@param touchId integer
---@return number
---@return number
function UI.Stage:GetTouchPosition(touchId) end

--- True while that touch is down.
---@param touchId integer
---@return boolean
function UI.Stage:IsTouchDown(touchId) end

--- Feeds a scripted input into the stage.
---@param input UI.ScriptedInput?
function UI.Stage:AddInput(input) end

--- Stops feeding it.
---@param input UI.ScriptedInput
function UI.Stage:RemoveInput(input) end

--- A UI node that shows a text in its box: font, size, colour, alignment and wrapping, laid out alike with a window or without.
---@class UI.TextField : UI.Node
---@field text string The text (UTF-8); a line feed ends a line.
---@field fontSize integer The size in pixels, from 1 to 512 (20 at first).
---@field textColor Engine.Color The colour of the letters (white at first); the node's `color` fills the box behind them.
---@field align string Where lines sit across the box: 'left', 'center' or 'right'.
---@field verticalAlign string Where the text sits down the box: 'top', 'middle' or 'bottom'.
---@field wordWrap boolean Whether lines break at the box's width (between words, between Chinese or Japanese characters).
---@field font Engine.Font? The font, or nil for the default (DejaVu Sans); characters it lacks come from the default and a CJK font.
---@field textWidth number The laid-out text's width in pixels: its widest line.
---@field textHeight number The laid-out text's height in pixels: all its lines.
---@field numLines integer How many lines the text is laid out in.
---@overload fun(): UI.TextField
UI.TextField = {}

Vell = Vell or {}

--- The application manager: definitions, folders and where each file is read from.
---@class Vell.AppMgr
---@field Inst Vell.AppMgr The one application manager.
---@field WorkingModel integer The launch model: release or developer.
---@field Platform string The platform tag ("_ANDROID").
---@field PluginUnit string The advert plug-in's tag.
---@field StreamingAssetsPath string The packaged content folder, with a "/" at its end.
---@field PersistentDataPath string The writable data folder, with a "/" at its end.
---@field MainAbName string The main bundle's name ("Android"), which holds the bundles' manifest.
---@field ByteKey Ferrox.Interpreter.InterKey? The byte cipher's key, made from the build's keys.
---@field AccountURL string The account server's address (definition sAccountUrl).
---@field HotURL string The content server's address (definition sHotUrl).
---@field BundleCode integer The integer definition iBundleVersion.
---@field PackName string The definition sPackName.
---@field SrcVersion string? The scripts' revision, once an update pass read it.
---@field ResVersion string? The resources' revision, once an update pass read it.
---@field GameABEncryptKey string A build key the scripts may use for their own bundles.
---@field GameConfigWordHead string A build key the scripts may use for their configuration.
---@field GameConfigWordKey string A build key the scripts may use for their configuration.
---@field GameSimpleWordKey string A build key the scripts may use for their texts.
---@field GameByteKey string The build's byte key word (scripts and bundles).
---@field GameByteLockKey string The build's byte key lock.
---@field Revision string "revision": the application revision file's name.
---@field SrcRevision string "src_revision": the scripts' revision file.
---@field SrcVersionsStreaming string "src_versions_streaming": the scripts' manifest.
---@field ResRevision string "res_revision": the resources' revision file.
---@field ResVersionsStreaming string "res_versions_streaming": the resources' manifest.
Vell.AppMgr = {}

--- Reads the three Definition sources again.
function Vell.AppMgr:ReloadDefinition() end

--- True when a definition of that key exists.
---@param key string
---@return boolean
function Vell.AppMgr:ContainsDefinitionKey(key) end

--- A boolean definition ("b..." key), false when absent.
---@param skey string
---@return boolean
function Vell.AppMgr:GetAppBoolDefinition(skey) end

--- An integer definition ("i..." key), 0 when absent.
---@param skey string
---@return integer
function Vell.AppMgr:GetAppIntDefinition(skey) end

--- A float definition ("f..." key), 0 when absent.
---@param skey string
---@return number
function Vell.AppMgr:GetAppFloatDefinition(skey) end

--- A text definition ("s..." key), empty when absent.
---@param skey string
---@return string?
function Vell.AppMgr:GetAppStringDefinition(skey) end

--- Whether a script file exists and its path (writable copy once updated, else packaged).
---@param filePath string
---@return boolean
---@return string
function Vell.AppMgr:LuaPath(filePath) end

--- Whether a resource file exists and its path, by the same rule.
---@param filePath string
---@return boolean
---@return string
function Vell.AppMgr:ResPath(filePath) end

--- Whether a resource file exists and its path for the engine's loaders.
---@param filePath string
---@return boolean
---@return string
function Vell.AppMgr:ResAssetPath(filePath) end

--- Sounds and music: loads clips, plays units and tells when they end.
---@class Vell.AudioManager
---@field Inst Vell.AudioManager The one audio manager.
---@field SoundVoice number The sounds' volume, 0 to 1.
---@field MusicVoice number The music's volume, 0 to 1.
---@field loadAuido function The clip loader the units use (the built-in one unless a script sets its own).
---@field playAudioEnd function Called with a unit when it has played to its end.
---@field error function Called with a unit whose clip failed to load.
---@field AudioUnit Vell.AudioManager.AudioUnit One sound or music: its clip, source and state.
---@overload fun(): Vell.AudioManager
Vell.AudioManager = {}

--- Prepares the manager (the default clip loader).
function Vell.AudioManager:OnInit() end

--- Makes a sound unit for a clip path and calls `call` with it once loaded.
---@param url string
---@param call function
function Vell.AudioManager:LoadSound(url, call) end

--- The same for music: one background music unit at a time.
---@param url string
---@param call function
function Vell.AudioManager:LoadMusic(url, call) end

--- Stops the background music.
function Vell.AudioManager:StopBGMMusic() end

--- Stops every sound (not the music).
function Vell.AudioManager:StopAllSound() end

--- Stops one unit.
---@param unit Vell.AudioManager.AudioUnit?
function Vell.AudioManager:StopSound(unit) end

--- Applies the stored volumes.
function Vell.AudioManager:InitAudio() end

--- One sound or music: its clip, source and state.
---@class Vell.AudioManager.AudioUnit
---@field isBgm boolean True for the background music.
---@field url string The clip's path.
---@field isLoop boolean Whether it loops.
---@field loadedAutoPlay boolean Whether it plays as soon as it is loaded.
---@field loadDone boolean True once its clip is loaded.
---@field playEnd boolean True once it played to its end.
---@field playing boolean True while it plays.
---@field source Engine.AudioSource? Its audio source.
Vell.AudioManager.AudioUnit = {}

--- Plays the clip from its beginning.
function Vell.AudioManager.AudioUnit:Play() end

--- Stops it.
function Vell.AudioManager.AudioUnit:Stop() end

--- Pauses it.
function Vell.AudioManager.AudioUnit:SetPause() end

--- Applies its kind's volume (sound or music).
function Vell.AudioManager.AudioUnit:SetVolume() end

--- Names the shell and the device agree on.
---@class Vell.Const
---@field AppPackageName string The application's package identifier (a build setting).
---@field SDKMasterFileName string "GameHelper": the scene object the SDK's answers are sent to.
Vell.Const = {}

--- Single-file downloads into the writable folder, one node per address.
---@class Vell.DownloadController
---@field DownNode Vell.DownloadController.DownNode One download: its address, where it is saved and its state.
Vell.DownloadController = {}

--- The node for an address and a save path (made once per address), started at once when `run` is true.
---@param url string
---@param path string
---@param run boolean
---@return Vell.DownloadController.DownNode?
function Vell.DownloadController.Builder(url, path, run) end

--- The node made for an address, or nil.
---@param url string
---@return Vell.DownloadController.DownNode?
function Vell.DownloadController.GetDownNode(url) end

--- One download: its address, where it is saved and its state.
---@class Vell.DownloadController.DownNode
---@field Url string The address.
---@field SavePath string Where the file is saved.
---@field IsPlaying boolean True while it downloads.
---@field IsDone boolean True once it ended.
---@field Suc boolean True when it ended with the file saved.
Vell.DownloadController.DownNode = {}

--- Starts the download (once) and calls `call` with its state when it ends.
---@param call function
function Vell.DownloadController.DownNode:Download(call) end

--- Its state as a text.
---@return string
function Vell.DownloadController.DownNode:State() end

--- The launcher component, the launch unit's `this`: the SDK's answers arrive at its entry points.
---@class Vell.GameHelper
---@field channel integer The SDK channel (22 once initialised).
---@field dicPayDetail table<string, string> A map of texts for the game's own payment details (the shell never reads it).
---@field payDetailCode integer A number for the game's own use (starts at -1).
Vell.GameHelper = {}

--- The SDK's initialisation result; sets IsInit and calls `LuaReceiveSdkInitCall`.
---@param json string
function Vell.GameHelper:receiveSdkInitCall(json) end

--- Calls `LuaReceiveSdkAnyMessageCall` with the text.
---@param json string
function Vell.GameHelper:receiveSdkAnyMessageCall(json) end

--- Calls `LuaReceiveSdkLoginCall` with the login result.
---@param json string
function Vell.GameHelper:receiveSdkLoginCall(json) end

--- Calls `LuaReceiveSdkSwitchAccountCall`.
---@param json string
function Vell.GameHelper:receiveSdkSwitchAccountCall(json) end

--- Calls `LuaReceiveSdkLogoutCall`.
---@param json string
function Vell.GameHelper:receiveSdkLogoutCall(json) end

--- Calls `LuaReceiveSdkExitCall`.
---@param json string
function Vell.GameHelper:receiveSdkExitCall(json) end

--- Calls `LuaReceiveSdkPayCall`.
---@param json string
function Vell.GameHelper:receiveSdkPayCall(json) end

--- A purchase succeeded on the device: the shell tells the account server, then the script.
---@param json string
function Vell.GameHelper:RecivePaySuccess(json) end

--- A purchase was consumed on the device.
---@param token string
function Vell.GameHelper:RecivePayConsumeSuccess(token) end

--- A purchase failed on the device: calls `LuaPayFailCall`.
---@param err string
function Vell.GameHelper:RecivePayError(err) end

--- An advert's result code; 100 (watched) is settled with the account server.
---@param code integer
function Vell.GameHelper:ReciveAdCode(code) end

--- Signs a payment request for an order and hands it to the SDK.
---@param json string
---@param orderId string
function Vell.GameHelper:kivPay(json, orderId) end

--- Asks the plug-in to run a named function; returns the empty text.
---@param json string
---@return string
function Vell.GameHelper:ExcFunction(json) end

--- Replaces each \uXXXX escape with its character.
---@param source string
---@return string
function Vell.GameHelper:Unicode2String(source) end

Vell.GameTools = Vell.GameTools or {}

--- Small helpers for scripts: colours and textures of the resources folder.
---@class Vell.GameTools.Tools
Vell.GameTools.Tools = {}

--- The colour an HTML colour text names ("#FF0000", "red").
---@param code string
---@return Engine.Color
function Vell.GameTools.Tools.GetColorByCode(code) end

--- A texture from the resources folder by name (without extension), or nil.
---@param path string
---@return Engine.Texture2D?
function Vell.GameTools.Tools.ResourcesLoadTexture(path) end

--- The content update pass: compares revisions and manifests, downloads what changed.
---@class Vell.HotUpdateController
---@field checkCall function Called with the progress codes of a hot check (code, count, total, file).
---@field endCall function Called when a hot check ends.
---@overload fun(): Vell.HotUpdateController
Vell.HotUpdateController = {}

--- A new controller on its own scene object.
---@return Vell.HotUpdateController?
function Vell.HotUpdateController.Builder() end

--- Asks the content server and downloads what differs; reports through `checkCall`, ends with `endCall`.
function Vell.HotUpdateController:StartHotCheck() end

--- Ends the controller and its scene object.
function Vell.HotUpdateController:Close() end

--- Calls `finishCall` with true when the server has a newer application revision.
---@param finishCall function
function Vell.HotUpdateController:StartCheckForceUpdate(finishCall) end

--- Compares the packaged and the local copy, then calls `endCall`: run it before the hot check.
---@param endCall function
function Vell.HotUpdateController:StartCheckInOut(endCall) end

--- The game's language preference, kept in the store.
---@class Vell.LanguageManager
---@field Inst Vell.LanguageManager The one language manager.
---@overload fun(): Vell.LanguageManager
Vell.LanguageManager = {}

--- Reads the stored language (the device's language at first).
function Vell.LanguageManager:OnInit() end

--- Stores the language.
---@param language string
function Vell.LanguageManager:SetLanguage(language) end

--- The language.
---@return string
function Vell.LanguageManager:GetLanguage() end

--- The log files: the engine's log copied into a dated file.
---@class Vell.LogTools
---@field LOG_DIR string The folder that holds the log folder.
---@field IsEnableLog boolean True while the log file is written.
---@field LogFolderName string The log folder's name (stored).
---@field LogFileName string The log file's name (stored).
---@field useError boolean Whether errors are written.
---@field useAssert boolean Whether assertions are written.
---@field useWarning boolean Whether warnings are written.
---@field useLog boolean Whether plain messages are written.
---@field useException boolean Whether exceptions are written.
---@field customMsgReceived function When set, receives each message (text, stack trace, kind) instead of the file.
---@overload fun(): Vell.LogTools
Vell.LogTools = {}

--- Makes the log folder and reads its Setting.txt.
---@param init boolean
function Vell.LogTools.EnableLog(init) end

--- Starts writing the day's file.
function Vell.LogTools.StartLog() end

--- Stops writing.
function Vell.LogTools.StopLog() end

--- Stops writing and deletes the log folder.
function Vell.LogTools.DestroyLog() end

--- Puts the stored folder and file names back to their defaults.
function Vell.LogTools.Reset() end

--- Writes a line into the log file.
---@param szLog string
function Vell.LogTools.Log(szLog) end

--- The script environment: module loaders and the scripts' files.
---@class Vell.LuaMgr
---@field Inst Vell.LuaMgr The one script environment.
Vell.LuaMgr = {}

--- A script file's text as `require` would find and decrypt it, or nil.
---@param filename string
---@return string?
function Vell.LuaMgr:ReadLuaFile(filename) end

--- Adds a module loader after the others.
---@param call function
function Vell.LuaMgr:SetPath(call) end

--- Removes a module loader.
---@param call function
function Vell.LuaMgr:DelPath(call) end

--- Inserts a module loader at an index (0 first).
---@param index integer
---@param call function
function Vell.LuaMgr:InsertPath(index, call) end

--- Removes every module loader, the shell's own too.
function Vell.LuaMgr:CleanWithPath() end

--- A script component: runs a script in a unit of its own and calls its hooks (OnStart, OnUpdate, ...).
---@class Vell.LuaMono
---@field TheTableGlobalName string The global name of its unit's table.
---@field bUpdateState boolean Whether OnUpdate is called each frame.
---@field bFixedUpdateState boolean Whether OnFixedUpdate is called each fixed step.
---@field bLatedUpdateState boolean Whether OnLatedUpdate is called after each frame.
---@overload fun(): Vell.LuaMono
Vell.LuaMono = {}

--- Destroys the component's scene object.
function Vell.LuaMono:Delete() end

--- Loads a script text under a global name and starts its hooks.
---@param filename string
---@param fileContent string
function Vell.LuaMono:LoadLua(filename, fileContent) end

--- The game server's framing: a little-endian length before each frame.
---@class Vell.NetWork
Vell.NetWork = {}

--- The data with a length header of `head` bytes (4 for one frame).
---@param data string
---@param head integer
---@return string
function Vell.NetWork.PackHeadData(data, head) end

--- The data without its first `head` bytes.
---@param data string
---@param head integer
---@return string
function Vell.NetWork.UnpackHeadData(data, head) end

--- One TCP connection to the game server: frames in and out, delivered in the fixed step.
---@class Vell.NetWorkClient
---@field receiveCall function Called with each frame's bytes.
---@field eventCall function Called with each socket event (kind, code).
Vell.NetWorkClient = {}

--- A new client.
---@return Vell.NetWorkClient?
function Vell.NetWorkClient.Builder() end

--- Closes a client and lets it go.
---@param client Vell.NetWorkClient?
function Vell.NetWorkClient.Remove(client) end

--- Connects to "host:port" or to a host and port; the result comes as an event.
---@param client Vell.NetWorkClient?
---@param address string
---@return Vell.NetWorkClient?
---@overload fun(client: Vell.NetWorkClient?, ip: string, port: integer): Vell.NetWorkClient?
function Vell.NetWorkClient.Connect(client, address) end

--- Sends one frame (the header is added).
---@param client Vell.NetWorkClient?
---@param data string
function Vell.NetWorkClient.Send(client, data) end

--- Closes the connection after what was sent.
---@param client Vell.NetWorkClient?
function Vell.NetWorkClient.Close(client) end

--- Pooled objects of the network client (nothing for scripts to call).
---@class Vell.ReferencePool
Vell.ReferencePool = {}

--- Asset bundles with their dependencies, counted by reference.
---@class Vell.ResourcesManager
---@field Inst Vell.ResourcesManager The one bundle manager.
---@overload fun(): Vell.ResourcesManager
Vell.ResourcesManager = {}

--- Reads the main bundle's manifest.
function Vell.ResourcesManager:OnInit() end

--- Reads the main bundle's manifest (the dependency lists).
function Vell.ResourcesManager:LoadMainfest() end

--- Loads a bundle and its dependencies now; returns it, or nil.
---@param abName string
---@return Engine.AssetBundle?
function Vell.ResourcesManager:LoadAB(abName) end

--- Loads a bundle and its dependencies in the background; calls `callback` with it, or nil.
---@param abName string
---@param callback function
function Vell.ResourcesManager:LoadABAsync(abName, callback) end

--- Gives back one reference to a bundle; the last one unloads it in a later fixed step.
---@param abName string
---@return boolean
function Vell.ResourcesManager:UnloadAsync(abName) end

--- The frame-rate overlay.
---@class Vell.ToolBar
Vell.ToolBar = {}

--- Shows the frame rate in the corner of the screen.
function Vell.ToolBar.RunToolBar() end

--- Conversions: Unix time, hexadecimal, UTF-8, encodings and digests.
---@class Vell.Tools
Vell.Tools = {}

--- Seconds between a local date-time and the epoch.
---@param dt osdate
---@return integer
function Vell.Tools.GetUnixTime(dt) end

--- Seconds since the epoch, now.
---@return integer
function Vell.Tools.GetNowTime() end

--- A hexadecimal text as a decimal text.
---@param hex string
---@return integer
function Vell.Tools.Hex2Ten(hex) end

--- A decimal text as a hexadecimal text.
---@param ten string
---@return string
function Vell.Tools.Ten2Hex(ten) end

--- A text's UTF-8 bytes.
---@param content string
---@return string
function Vell.Tools.UTF8GetBytes(content) end

--- UTF-8 bytes as a text.
---@param bytes string
---@return string
function Vell.Tools.UTF8GetString(bytes) end

--- The MD5 of a text as hexadecimal.
---@param str string
---@return string
function Vell.Tools.GetMD5HashFromString(str) end

--- The MD5 of bytes as hexadecimal.
---@param bytes string
---@return string
function Vell.Tools.GetMd5ByBytes(bytes) end

--- A text with each character moved by an offset (the chat's rotation).
---@param contents string?
---@param offset integer
---@return string?
function Vell.Tools.TranChatStringA1(contents, offset) end

--- An encoding's body name for mail.
---@param enc Engine.Encoding
---@return string
function Vell.Tools.EncodingBodyName(enc) end

--- An encoding's code page.
---@param enc Engine.Encoding
---@return integer
function Vell.Tools.EncodingCodePage(enc) end

--- An encoding's readable name.
---@param enc Engine.Encoding
---@return string
function Vell.Tools.EncodingEncodingName(enc) end

--- An encoding's name for mail headers.
---@param enc Engine.Encoding
---@return string
function Vell.Tools.EncodingHeaderName(enc) end

--- An encoding's name on the web ("utf-8").
---@param enc Engine.Encoding
---@return string
function Vell.Tools.EncodingWebName(enc) end

--- An encoding's Windows code page.
---@param enc Engine.Encoding
---@return integer
function Vell.Tools.EncodingWindowsCodePage(enc) end

--- Whether mail readers show the encoding.
---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsMailNewsDisplay(enc) end

--- Whether browsers show the encoding.
---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsBrowserDisplay(enc) end

--- Whether browsers save in the encoding.
---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsBrowserSave(enc) end

--- Whether mail readers save in the encoding.
---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsMailNewsSave(enc) end

--- Whether the encoding object is read-only.
---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsReadOnly(enc) end

--- Whether each character takes one byte.
---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.EncodingIsSingleByte(enc) end

--- A copy of an encoding.
---@param enc Engine.Encoding
---@return Engine.Encoding?
function Vell.Tools.EncodingClone(enc) end

--- Whether two encodings are the same (anything else is not equal).
---@param enc Engine.Encoding
---@param value any
---@return boolean
function Vell.Tools.EncodingEquals(enc, value) end

--- A number that equal encodings share.
---@param enc Engine.Encoding
---@return integer
function Vell.Tools.EncodingGetHashCode(enc) end

--- How many bytes a text takes in the encoding.
---@param enc Engine.Encoding
---@param s string
---@return integer
---@overload fun(enc: Engine.Encoding, chars: integer[]): integer
---@overload fun(enc: Engine.Encoding, chars: integer[], index: integer, count: integer): integer
---@overload fun(enc: Engine.Encoding, s: string, index: integer, count: integer): integer
function Vell.Tools.EncodingGetByteCount(enc, s) end

--- A text's bytes in the encoding.
---@param enc Engine.Encoding
---@param s string
---@return string
---@overload fun(enc: Engine.Encoding, chars: integer[]): string
---@overload fun(enc: Engine.Encoding, chars: integer[], index: integer, count: integer): string
---@overload fun(enc: Engine.Encoding, s: string, index: integer, count: integer): string
---@overload fun(enc: Engine.Encoding, s: string, charIndex: integer, charCount: integer, bytes: string, byteIndex: integer): integer, string
---@overload fun(enc: Engine.Encoding, chars: integer[], charIndex: integer, charCount: integer, bytes: string, byteIndex: integer): integer, string
function Vell.Tools.EncodingGetBytes(enc, s) end

--- How many characters bytes decode to.
---@param enc Engine.Encoding
---@param bytes string
---@return integer
---@overload fun(enc: Engine.Encoding, bytes: string, index: integer, count: integer): integer
function Vell.Tools.EncodingGetCharCount(enc, bytes) end

--- Bytes decoded to characters.
---@param enc Engine.Encoding
---@param bytes string
---@return integer[]
---@overload fun(enc: Engine.Encoding, bytes: string, index: integer, count: integer): integer[]
---@overload fun(enc: Engine.Encoding, bytes: string, byteIndex: integer, byteCount: integer, chars: integer[], charIndex: integer): integer, integer[]
function Vell.Tools.EncodingGetChars(enc, bytes) end

--- A decoder that keeps state across calls.
---@param enc Engine.Encoding
---@return Engine.Encoding.Decoder?
function Vell.Tools.EncodingGetDecoder(enc) end

--- An encoder that keeps state across calls.
---@param enc Engine.Encoding
---@return Engine.Encoding.Encoder?
function Vell.Tools.EncodingGetEncoder(enc) end

--- The most bytes a number of characters can take.
---@param enc Engine.Encoding
---@param charCount integer
---@return integer
function Vell.Tools.EncodingGetMaxByteCount(enc, charCount) end

--- The most characters a number of bytes can give.
---@param enc Engine.Encoding
---@param byteCount integer
---@return integer
function Vell.Tools.EncodingGetMaxCharCount(enc, byteCount) end

--- The encoding's byte-order mark, if any.
---@param enc Engine.Encoding
---@return string
function Vell.Tools.EncodingGetPreamble(enc) end

--- Bytes decoded to a text.
---@param enc Engine.Encoding
---@param bytes string
---@return string
---@overload fun(enc: Engine.Encoding, bytes: string, index: integer, count: integer): string
---@overload fun(enc: Engine.Encoding, form: integer): boolean
function Vell.Tools.EncodingGetString(enc, bytes) end

--- Whether the encoding's texts are always in a normalisation form.
---@param enc Engine.Encoding
---@return boolean
function Vell.Tools.IsAlwaysNormalized(enc) end

--- Usage statistics sent to the account server, off until the scripts clear the Skip switches.
---@class Vell.UserStatisticMgr
---@field Inst Vell.UserStatisticMgr The one statistics manager.
---@field EventUrl string The address events go to.
---@field AppForceUrl string The address background records go to.
---@field ErrUrl string The address error records go to.
---@field OnlyGame string? The game's identifier sent with each record.
---@field AppForceTiming integer How background records are timed.
---@field SkipErrEvent boolean When true, no error records are sent.
---@field SkipEvent boolean When true, no events are sent.
---@field SkipAppForce boolean When true, no background records are sent.
---@field SkipLoading boolean When true, no loading records are sent.
---@field AppForceParam Vell.UserStatisticMgr.AppForceParam A background record.
---@field AppStartParam Vell.UserStatisticMgr.AppStartParam A start record: the device's details.
---@field ErrEvent Vell.UserStatisticMgr.ErrEvent An error record.
---@field EventParam Vell.UserStatisticMgr.EventParam An event record.
---@field LoadingParam Vell.UserStatisticMgr.LoadingParam A loading record.
---@overload fun(): Vell.UserStatisticMgr
Vell.UserStatisticMgr = {}

--- Reads the device's details for the records.
function Vell.UserStatisticMgr:OnInit() end

--- Records the application's start (/appStartUp).
function Vell.UserStatisticMgr:AppStartBegin() end

--- Records the start of a loading of a kind (/loadingStart).
---@param type integer
function Vell.UserStatisticMgr:LoadingBegin(type) end

--- Records its end (/loadingEnd).
---@param type integer
function Vell.UserStatisticMgr:LoadingEnd(type) end

--- Records a game event by number (/event).
---@param itype integer
function Vell.UserStatisticMgr:EventNotify(itype) end

--- Records an error by number with a text (/errevent).
---@param itype integer
---@param _content string
function Vell.UserStatisticMgr:ErrorNotify(itype, _content) end

--- Records the application going to the background or back (/appforce).
---@param bg boolean
function Vell.UserStatisticMgr:AppForce(bg) end

--- Seconds between a local date-time and the epoch.
---@param dt osdate
---@return integer
function Vell.UserStatisticMgr.GetUnixTime(dt) end

--- A background record.
---@class Vell.UserStatisticMgr.AppForceParam
---@field devId string The device's identifier.
---@field only string The game's identifier.
---@field timing integer When it happened.
---@field back boolean 1 going to the background, 0 coming back.
---@overload fun(): Vell.UserStatisticMgr.AppForceParam
Vell.UserStatisticMgr.AppForceParam = {}

--- A start record: the device's details.
---@class Vell.UserStatisticMgr.AppStartParam
---@field devId string The device's identifier.
---@field devModel string The device's model.
---@field devName string The device's name.
---@field devType integer The device's type.
---@field cv string The application's version.
---@field sys string The operating system.
---@field sysSize integer The memory size.
---@field proType string The processor's type.
---@field proCount integer The processor count.
---@field graphicsName string The graphics device's name.
---@field graphicsTypeint integer The graphics device's type.
---@field graphicsSize integer The graphics memory size.
---@field only string The game's identifier.
---@overload fun(): Vell.UserStatisticMgr.AppStartParam
Vell.UserStatisticMgr.AppStartParam = {}

--- An error record.
---@class Vell.UserStatisticMgr.ErrEvent
---@field devId string The device's identifier.
---@field only string The game's identifier.
---@field errId integer The error's number.
---@field content string The error's text.
---@overload fun(): Vell.UserStatisticMgr.ErrEvent
Vell.UserStatisticMgr.ErrEvent = {}

--- An event record.
---@class Vell.UserStatisticMgr.EventParam
---@field devId string The device's identifier.
---@field only string The game's identifier.
---@field eventId integer The event's number.
---@overload fun(): Vell.UserStatisticMgr.EventParam
Vell.UserStatisticMgr.EventParam = {}

--- A loading record.
---@class Vell.UserStatisticMgr.LoadingParam
---@field devId string The device's identifier.
---@field salt string A random number that pairs a start with its end.
---@field loadType integer The kind of loading.
---@field loadTime integer When it happened.
---@field only string The game's identifier.
---@overload fun(): Vell.UserStatisticMgr.LoadingParam
Vell.UserStatisticMgr.LoadingParam = {}

--- The launch unit's table: the SDK's functions and variables (main.lua's globals live beside them).
---@class GameHelperUnit
---@field readAssetFile fun(json: string): string Reads a packaged file through the plug-in.
---@field readAssetFileByByte fun(json: string): string? Reads a packaged file's bytes; nil when it is missing.
---@field InitPlatfrom fun(json: string) Initialises the SDK; the result arrives at LuaReceiveSdkInitCall.
---@field sdkMessage fun(json: string): string Sends the SDK a message and returns its answer.
---@field requestSdkLogin fun(json: string): string Asks the SDK whether a login is possible.
---@field sdkLogin fun(json: string) Logs in; the result arrives at LuaReceiveSdkLoginCall.
---@field requestSdkSwitchAccount fun(json: string): string Asks the SDK whether an account switch is possible.
---@field sdkSwitchAccount fun(json: string) Switches account; the result arrives at LuaReceiveSdkSwitchAccountCall.
---@field requestSdkLogout fun(json: string): string Asks the SDK whether a logout is possible.
---@field sdkLogout fun(json: string) Logs out; the result arrives at LuaReceiveSdkLogoutCall.
---@field requestSdkExit fun(json: string): string Asks the SDK whether the game may exit.
---@field sdkExit fun(json: string) Exits through the SDK; the result arrives at LuaReceiveSdkExitCall.
---@field requestSdkPay fun(json: string): string Asks the SDK whether a payment is possible.
---@field sdkPay fun(json: string) Hands the SDK a signed payment (sdkCheckPay does it for you).
---@field sdkPayFinish fun(json: string) Tells the SDK a payment is finished.
---@field receiveSdkAnyMessageCall fun(json: string) Feeds a text into the SDK's message path.
---@field receiveSdkLoginCall fun(json: string) Feeds a text into the SDK's login path.
---@field receiveSdkSwitchAccountCall fun(json: string) Feeds a text into the SDK's account switch path.
---@field receiveSdkLogoutCall fun(json: string) Feeds a text into the SDK's logout path.
---@field receiveSdkExitCall fun(json: string) Feeds a text into the SDK's exit path.
---@field receiveSdkPayCall fun(json: string) Feeds a text into the SDK's payment path.
---@field receiveSdkInitCall fun(json: string) Feeds a text into the SDK's initialisation path.
---@field this Vell.GameHelper The launcher component.
---@field IsExamine integer 0.
---@field Channel integer The SDK channel.
---@field requestPlayAd fun(json: string) Orders an advert; the outcome arrives at LuaReceiveAdCall.
---@field requestCheckText fun(json: string) Checks a player's text; the outcome arrives at LuaCheckTextCall.
---@field requestCheckText2 fun(json: string) Checks a player's text with the second service; the outcome arrives at LuaCheckTextCall.
---@field sdkCheckPay fun(json: string) Starts a purchase: an order from the account server, then the SDK's payment.
---@field excFunction fun(json: string): string Asks the plug-in to run a named function; returns the empty text.
---@field IsInit integer? 1 once the SDK's initialisation result arrived.
---@field appBundleVersion integer? The SDK's application bundle version, once initialised.
---@field kivChannelId integer? The SDK's channel number, once initialised.
GameHelper = {}

--- In the launch unit the launcher (Vell.GameHelper); in a component's script the component (Vell.LuaMono).
---@type Vell.GameHelper|Vell.LuaMono
this = nil

--- In a component's script: the scene objects the scene file injects, by name.
---@type table<string, Engine.GameObject>
self = nil
